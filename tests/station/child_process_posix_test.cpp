#include <gtest/gtest.h>

#include <string>

#include "core/tick.h"
#include "station/child_process.h"

#include <signal.h>
#include <unistd.h>

namespace {

ChildEnd RunToEnd(ChildProcess& child, std::string& out, uint32_t boundMs = 10000) {
  const uint32_t start = GetTick();
  ChildEnd end;
  while ((end = child.Poll()).kind == ChildEnd::kRunning && GetTick() - start < boundMs) {
    child.ReadOutput(out);
    SleepMs(5);
  }
  child.ReadOutput(out);
  return end;
}

}  // namespace

TEST(ChildProcess, OutputAndErrorShareOnePipeAndInputIsTheNullDevice) {
  ChildProcess child;
  std::string error, out;
  ASSERT_TRUE(child.Start(
      "/bin/sh", {"-c", "echo out; echo err >&2; if read x; then echo got; else echo eof; fi; exit 3"},
      error))
      << error;
  const ChildEnd end = RunToEnd(child, out);
  EXPECT_EQ(ChildEnd::kExited, end.kind);
  EXPECT_EQ(3, end.code);
  EXPECT_EQ("out\nerr\neof\n", out);
  EXPECT_EQ(ChildEnd::kExited, child.Poll().kind);  // the same end on every call
}

// Reads stop at a short one; what the pipe held beyond a read, or got since, comes with
// the next, to the last byte after the child's end.
TEST(ChildProcess, OutputLargerThanThePipeArrivesWhole) {
  ChildProcess child;
  std::string error, out;
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' x; printf end"}, error))
      << error;
  const ChildEnd end = RunToEnd(child, out);
  EXPECT_EQ(ChildEnd::kExited, end.kind);
  EXPECT_EQ(std::string(300000, 'x') + "end", out);
}

TEST(ChildProcess, EndsBySignalAreTold) {
  struct Case {
    const char* script;
    bool askToStop;
    int signal;
  } cases[] = {
      {"kill -KILL $$", false, SIGKILL}, {"sleep 30", true, SIGTERM}, {"kill -SEGV $$", false, SIGSEGV}};
  for (const Case& c : cases) {
    ChildProcess child;
    std::string error, out;
    ASSERT_TRUE(child.Start("/bin/sh", {"-c", c.script}, error)) << error;
    if (c.askToStop) {
      SleepMs(100);
      child.AskToStop();
    }
    const uint32_t start = GetTick();
    const ChildEnd end = RunToEnd(child, out);
    EXPECT_EQ(ChildEnd::kSignalled, end.kind) << c.script;
    EXPECT_EQ(c.signal, end.code) << c.script;
    EXPECT_LT(GetTick() - start, 5000u) << c.script;
  }
}

TEST(ChildProcess, SignalsTheStationIgnoresAreDefaultInTheChild) {
  CatchInterrupt();  // the station's own catch, which ignores SIGPIPE
  ChildProcess child;
  std::string error, out;
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "kill -PIPE $$; exit 0"}, error)) << error;
  const ChildEnd end = RunToEnd(child, out);
  EXPECT_EQ(ChildEnd::kSignalled, end.kind);
  EXPECT_EQ(SIGPIPE, end.code);
  EXPECT_FALSE(InterruptAsked());
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

// The terminal's Ctrl-C goes to the station's process group: a child outside it hears
// only the station's own request.
TEST(ChildProcess, AChildLeadsAProcessGroupOfItsOwn) {
  ChildProcess child;
  std::string error, out;
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "echo $$ $(cut -d' ' -f5 /proc/$$/stat)"}, error)) << error;
  const ChildEnd end = RunToEnd(child, out);
  EXPECT_EQ(ChildEnd::kExited, end.kind);
  const std::string pid = out.substr(0, out.find(' '));
  EXPECT_EQ(pid + " " + pid + "\n", out);
  EXPECT_NE(std::to_string(getpgrp()), pid);
}

TEST(ChildProcess, TheStationLeavesAnIgnoredSignalIgnored) {
  for (int ignored : {SIGINT, SIGTERM, SIGHUP}) {
    signal(ignored, SIG_IGN);
    CatchInterrupt();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction now {};
      sigaction(sig, nullptr, &now);
      if (sig == ignored) EXPECT_EQ(SIG_IGN, now.sa_handler) << sig;
      else EXPECT_TRUE(now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL) << sig;
    }
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
  }
  EXPECT_FALSE(InterruptAsked());
}

TEST(ChildProcess, MissingProgramIsRefusedAtStart) {
  ChildProcess child;
  std::string error;
  EXPECT_FALSE(child.Start("/nonexistent/updater", {}, error));
  EXPECT_EQ("/nonexistent/updater: No such file or directory", error);
  EXPECT_FALSE(child.Started());
}

TEST(ChildProcess, ProcessorTimeOfTheChildIsCounted) {
  ChildProcess child;
  std::string error, out;
  ASSERT_TRUE(child.Start("/bin/sh", {"-c", "i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done"}, error));
  const ChildEnd end = RunToEnd(child, out, 60000);
  EXPECT_EQ(ChildEnd::kExited, end.kind);
  EXPECT_GT(end.cpuSeconds, 0.01);
}
