// Standard output to the platform console is written at a steady pace; every
// byte still comes out once, in order, and ahead of standard error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.h"
#include "core/tick.h"
#include "tests/support/step_clock.h"

namespace {

// Standard output and error both into one pipe, standard input from /dev/null.
class ConsolePipe {
public:
  ConsolePipe() {
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(1);
    savedErr_ = dup(2);
    savedIn_ = dup(0);
    if (pipe(fds_) != 0) std::abort();
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    dup2(fds_[1], 1);
    dup2(fds_[1], 2);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    close(null);
    ConsoleFlush();  // whatever an earlier test left, and a pace that has run out
    clock.now += 1000;
    Take();
  }
  ~ConsolePipe() {
    ConsoleFlush();
    std::fflush(stderr);
    dup2(savedOut_, 1);
    dup2(savedErr_, 2);
    dup2(savedIn_, 0);
    for (int fd : {savedOut_, savedErr_, savedIn_, fds_[0], fds_[1]}) close(fd);
  }
  // What has reached the pipe since the last call.
  std::string Take() {
    std::fflush(stderr);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds_[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }

  StepClock clock{100000};

private:
  int fds_[2] = {-1, -1};
  int savedOut_ = -1, savedErr_ = -1, savedIn_ = -1;
};

std::string Progress(int from, int to) {
  std::string text;
  char line[40];
  for (int i = from; i < to; ++i) {
    std::snprintf(line, sizeof line, " %cJob at %0.2f %c", 13, i / 10.0, '%');
    text += line;
  }
  return text;
}

void PrintProgress(int from, int to) {
  for (int i = from; i < to; ++i) ConsolePrintf(" %cJob at %0.2f %c", 13, i / 10.0, '%');
}

}  // namespace

TEST(ConsolePace, BurstIsHeldUntilThePaceRunsOut) {
  ConsolePipe pipe;
  ConsoleWrite("\n->WRITING .MOT FILE  TO FLASH MEMORY...\n");
  EXPECT_EQ("\n->WRITING .MOT FILE  TO FLASH MEMORY...\n", pipe.Take());
  PrintProgress(0, 200);
  EXPECT_EQ("", pipe.Take());
  pipe.clock.now += 49;
  PrintProgress(200, 201);
  EXPECT_EQ("", pipe.Take());
  pipe.clock.now += 1;
  PrintProgress(201, 202);
  EXPECT_EQ(Progress(0, 202), pipe.Take());
}

TEST(ConsolePace, StandardErrorComesAfterTheHeldOutput) {
  ConsolePipe pipe;
  ConsoleWrite("\nfirst");
  pipe.Take();
  PrintProgress(0, 3);
  ConsoleErrorf("File read error\n%s\n", "Input/output error");
  ConsoleWrite("\n/**********************************/\n");
  ConsoleFlush();
  EXPECT_EQ(Progress(0, 3) + "File read error\nInput/output error\n\n/**********************************/\n",
            pipe.Take());
}

TEST(ConsolePace, KeyReadAndPauseShowTheirPromptFirst) {
  ConsolePipe pipe;
  ConsoleWrite("\nfirst");
  pipe.Take();
  ConsoleWrite("\nPress a key to continue ... ");
  EXPECT_EQ(-1, ReadKey());
  EXPECT_EQ("\nPress a key to continue ... ", pipe.Take());
  ConsoleWrite("\nExit updater.\n");
  PauseForKey();
  EXPECT_EQ("\nExit updater.\nPress any key to continue . . . ", pipe.Take());
}

TEST(ConsolePace, TextLongerThanTheBufferComesWholeAndInOrder) {
  ConsolePipe pipe;
  ConsoleWrite("\nfirst");
  pipe.Take();
  PrintProgress(0, 10);
  const std::string big(20000, 'x');
  ConsoleWrite(big.c_str());
  PrintProgress(10, 1000);  // about 17 KB: fills the buffer twice
  ConsoleFlush();
  EXPECT_EQ(Progress(0, 10) + big + Progress(10, 1000), pipe.Take());
}

TEST(ConsolePace, InstalledSinkSeesEveryTextAtOnceAfterTheHeldOne) {
  struct Sink : ConsoleSink {
    void Out(const char* t, size_t n) override { out.append(t, n); }
    void Err(const char* t, size_t n) override { out.append(t, n); }
    void Flush() override {}
    int Key() override { return -1; }
    std::string out;
  } sink;
  ConsolePipe pipe;
  ConsoleWrite("\nfirst");
  pipe.Take();
  PrintProgress(0, 2);
  ConsoleSink* previous = SetConsoleSink(&sink);
  EXPECT_EQ(Progress(0, 2), pipe.Take());
  PrintProgress(2, 4);
  EXPECT_EQ(Progress(2, 4), sink.out);
  SetConsoleSink(previous);
}

TEST(ConsolePace, HeldTextIsWrittenAtExit) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    StepClock clock(100000);
    ConsoleWrite("\nfirst");
    PrintProgress(0, 50);
    ConsoleWrite("\nCom port closed.\n");
    std::exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ("\nfirst" + Progress(0, 50) + "\nCom port closed.\n", out);
}
