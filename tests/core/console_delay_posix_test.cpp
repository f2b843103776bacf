#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <csignal>

#include <thread>

#include "core/console.h"
#include "core/delay.h"
#include "tests/link/pty_fixture.h"

namespace {
double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// Puts `fd` on standard input for its lifetime.
class StdinFrom {
public:
  explicit StdinFrom(int fd) : saved_(dup(STDIN_FILENO)) { dup2(fd, STDIN_FILENO); }
  ~StdinFrom() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

private:
  int saved_;
};
}  // namespace

TEST(Delay, RealClockWaitLeavesTheProcessorAlone) {
  const double cpu0 = CpuMs();
  const auto t0 = std::chrono::steady_clock::now();
  Delay(5000);
  const double wall = MsSince(t0);
  const double cpu = CpuMs() - cpu0;
  EXPECT_GE(wall, 4990.0);  // the tick counts whole milliseconds
  EXPECT_LT(wall, 5200.0);
  EXPECT_LT(cpu, 250.0);
}

TEST(PlatformConsole, KeysFromAPipeThenEndOfInputAtOnce) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  ASSERT_EQ(2, write(fds[1], "\nq", 2));
  close(fds[1]);
  StdinFrom in(fds[0]);
  close(fds[0]);
  ConsoleSink& console = PlatformConsoleSink();
  EXPECT_EQ('\n', console.Key());
  EXPECT_EQ('q', console.Key());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(-1, console.Key());
  EXPECT_EQ(-1, console.Key());
  EXPECT_LT(MsSince(t0), 100.0);
}

TEST_F(PtyTest, TerminalKeyIsReadAloneWithoutEchoAndTheModeComesBack) {
  termios cooked = Remote();
  cooked.c_lflag |= ICANON | ECHO;
  SetRemote(cooked);
  StdinFrom in(slave_);
  // Typed once the wait has begun (a cooked terminal echoes on arrival); no Enter.
  std::thread typist([&] {
    const auto t0 = std::chrono::steady_clock::now();
    while ((Remote().c_lflag & ECHO) != 0 && MsSince(t0) < 2000) usleep(1000);
    Send({'y', 'n'});
  });
  ConsoleSink& console = PlatformConsoleSink();
  EXPECT_EQ('y', console.Key());
  typist.join();
  const termios after = Remote();
  EXPECT_EQ(cooked.c_lflag, after.c_lflag);
  EXPECT_EQ(cooked.c_cc[VMIN], after.c_cc[VMIN]);
  pollfd p{master_, POLLIN, 0};
  EXPECT_EQ(0, poll(&p, 1, 100)) << "the key was echoed";
}

TEST_F(PtyTest, ASignalDuringTheKeyWaitRestoresTheTerminal) {
  termios cooked = Remote();
  cooked.c_lflag |= ICANON | ECHO;
  SetRemote(cooked);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave_, STDIN_FILENO);
    PlatformConsoleSink().Key();
    _exit(0);
  }
  const auto t0 = std::chrono::steady_clock::now();
  while ((Remote().c_lflag & ECHO) != 0 && MsSince(t0) < 2000) usleep(1000);
  EXPECT_EQ(0u, Remote().c_lflag & ECHO) << "the child never took the terminal";
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGTERM, WTERMSIG(status));
  EXPECT_EQ(cooked.c_lflag, Remote().c_lflag);
}
