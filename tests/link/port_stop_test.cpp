#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/delay.h"
#include "core/interrupt.h"
#include "core/tick.h"
#include "link/bridge.h"
#include "link/lserie.h"
#include "tests/support/step_clock.h"

namespace {

// A port that counts every call reaching it; its reads fail when told, at once.
struct PortState {
  int calls = 0;
  int reads = 0;
  bool readsFail = false;
  bool gone = false;
  std::vector<std::string> latches;
};

class CountingPort : public PortBackend {
public:
  explicit CountingPort(PortState* s) : s_(s) {}
  bool SetTimeouts(const PortTimeouts&) override { return Call(); }
  bool SetQueues(uint32_t, uint32_t) override { return Call(); }
  bool GetLine(LineSettings& line) override {
    line.baud = 9600;
    return Call();
  }
  bool SetLine(const LineSettings&) override { return Call(); }
  int32_t WriteSome(const uint8_t*, uint32_t n) override { return Call() ? static_cast<int32_t>(n) : -1; }
  int32_t ReadSome(uint8_t*, uint32_t) override {
    ++s_->reads;
    if (!Call() || s_->readsFail) return -1;
    return 0;
  }
  bool SetRts(bool) override { return Call(); }
  bool SetDtr(bool) override { return Call(); }
  int BridgeWriteLatch(uint8_t mask, uint8_t latch) override {
    s_->latches.push_back(std::to_string(mask) + "/" + std::to_string(latch));
    return Call() ? 0 : 1;
  }
  int BridgePartNumber(uint8_t* part) override {
    *part = 2;
    return Call() ? 0 : 1;
  }
  uint32_t LastError() override { return 5; }
  bool Gone() override { return s_->gone; }
  std::string GoneReason() override { return "unplugged"; }

private:
  bool Call() {
    ++s_->calls;
    return !s_->gone;
  }
  PortState* s_;
};

class PortStopTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearInterrupt();
    SetPortOpener([this](const char*) { return std::make_unique<CountingPort>(&state); });
    ASSERT_TRUE(port.Open8N1("COM7", 115200));
  }
  void TearDown() override {
    ClearInterrupt();
    SetPortOpener(PortOpener());
  }
  StepClock clock;
  PortState state;
  LSerie port;
};

TEST_F(PortStopTest, InterruptedPortFailsEveryCallWithoutTouchingThePort) {
  RequestInterrupt();
  EXPECT_TRUE(InterruptRequested());
  EXPECT_TRUE(RunStopping());
  const int before = state.calls;
  uint8_t b[4] = {1, 2, 3, 4};
  uint8_t part = 0;
  EXPECT_EQ(-1, port.Write(4, b, 1));
  EXPECT_EQ(-1, port.Read(4, b, 0));
  EXPECT_FALSE(port.SetBaudRate(9600));
  EXPECT_FALSE(port.SetTimeout(50));
  EXPECT_FALSE(port.SetRts(1));
  EXPECT_FALSE(port.SetDtr(0));
  EXPECT_NE(0, BridgeWriteLatch(port, 1, 0));
  EXPECT_NE(0, BridgePartNumber(port, &part));
  EXPECT_EQ(before, state.calls);
  EXPECT_FALSE(port.Lost());
  // Waits end at once.
  const uint32_t t0 = clock.Now();
  Delay(5000);
  EXPECT_EQ(t0, clock.Now());
  ClearInterrupt();
  EXPECT_FALSE(RunStopping());
  EXPECT_EQ(4, port.Write(4, b, 1));
}

TEST_F(PortStopTest, GonePortIsLostUntilClosedAndKeepsItsReason) {
  uint8_t b[8];
  EXPECT_EQ(0, port.Read(8, b, 0));
  state.gone = true;
  const uint32_t t0 = clock.Now();
  EXPECT_EQ(-1, port.Read(8, b, 0));
  // A lost port does not wait out the read's time-out.
  EXPECT_EQ(t0, clock.Now());
  EXPECT_TRUE(port.Lost());
  EXPECT_EQ("unplugged", port.LostReason());
  EXPECT_EQ("COM7", port.PortName());
  EXPECT_TRUE(RunStopping());
  const int calls = state.calls;
  EXPECT_EQ(-1, port.Write(1, b, 1));
  EXPECT_EQ(-1, port.Read(1, b, 0));
  EXPECT_FALSE(port.SetBaudRate(115200));
  EXPECT_NE(0, BridgeWriteLatch(port, 3, 3));
  EXPECT_EQ(calls, state.calls);
  Delay(5000);
  EXPECT_EQ(t0, clock.Now());
  port.Close();
  EXPECT_FALSE(RunStopping());
  EXPECT_TRUE(port.Lost());
  EXPECT_EQ("unplugged", port.LostReason());
}

TEST_F(PortStopTest, WriteThatFindsThePortGoneLosesIt) {
  state.gone = true;
  uint8_t b[2] = {0, 1};
  EXPECT_EQ(-1, port.Write(2, b, 1));
  EXPECT_TRUE(port.Lost());
}

// A read that fails at once on a port that is still there costs its time-out, so a
// reader that counts a failure as silence waits instead of spinning.
TEST_F(PortStopTest, FailedReadOnAPresentPortWaitsOutItsTimeout) {
  state.readsFail = true;
  port.SetTimeout(100);
  uint8_t b[50];
  const uint32_t t0 = clock.Now();
  state.reads = 0;
  while (clock.Now() - t0 < 2000) EXPECT_EQ(-1, port.Read(50, b, 0));
  EXPECT_EQ(20, state.reads);
  EXPECT_FALSE(port.Lost());
  EXPECT_FALSE(RunStopping());
}

// The wait is sliced so that a stop ends it within a slice, and ends on the read's
// own time-out, counted from the read's start.
TEST_F(PortStopTest, AFailedReadWaitsOutItsTimeoutInSlicesUntilTheRunStops) {
  state.readsFail = true;
  port.SetTimeout(120);
  uint8_t b[8];
  clock.sleeps.clear();
  const uint32_t t0 = clock.Now();
  EXPECT_EQ(-1, port.Read(8, b, 0));
  EXPECT_EQ((std::vector<uint32_t>{50, 50, 20}), clock.sleeps);
  EXPECT_EQ(120u, clock.Now() - t0);

  // Interrupted after the first slice: no second one.
  struct StopAfterOne : TickSource {
    explicit StopAfterOne(StepClock& c) : clock(c) {}
    uint32_t Now() override { return clock.Now(); }
    void Sleep(uint32_t ms) override {
      clock.Sleep(ms);
      RequestInterrupt();
    }
    StepClock& clock;
  } stopping(clock);
  TickSourceGuard guard(&stopping);
  clock.sleeps.clear();
  EXPECT_EQ(-1, port.Read(8, b, 0));
  EXPECT_EQ((std::vector<uint32_t>{50}), clock.sleeps);
}

TEST(InterruptHooks, RunInOrderAndCanBeRemoved) {
  std::vector<int> ran;
  const int a = AddInterruptHook([&] { ran.push_back(1); });
  const int b = AddInterruptHook([&] { ran.push_back(2); });
  const int c = AddInterruptHook([&] { ran.push_back(3); });
  RemoveInterruptHook(b);
  RunInterruptHooks();
  EXPECT_EQ((std::vector<int>{1, 3}), ran);
  RemoveInterruptHook(a);
  RemoveInterruptHook(c);
  ran.clear();
  RunInterruptHooks();
  EXPECT_TRUE(ran.empty());
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(InterruptDeathTest, SecondRequestEndsAtOnceWith130) {
  ClearInterrupt();
  EXPECT_EXIT(
      {
        RequestInterrupt();
        RequestInterrupt();
        std::exit(0);
      },
      ::testing::ExitedWithCode(kExitInterrupted), "");
}
#endif

}  // namespace
