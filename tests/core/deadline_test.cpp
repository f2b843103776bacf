#include "core/deadline.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/delay.h"
#include "tests/support/step_clock.h"

namespace {

// Interrupt and port-lost flags are the process's: every test leaves them clear.
class DeadlineTest : public ::testing::Test {
protected:
  void SetUp() override { ClearStop(); }
  void TearDown() override { ClearStop(); }
  static void ClearStop() {
    ClearInterrupt();
    SetPortLost(false);
  }
};

bool Never() { return false; }

}  // namespace

TEST_F(DeadlineTest, TimeLeftCountsDownAcrossTheTickWrap) {
  // Left is 0 from the due tick on; Passed only answers a tick later.
  for (uint32_t start : {1000u, 0xFFFFFF9Cu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    StepClock clock(start);
    const Deadline d(250);
    EXPECT_EQ(250u, d.Left());
    clock.Advance(100);
    EXPECT_EQ(150u, d.Left());
    EXPECT_FALSE(d.Passed());
    clock.Advance(149);
    EXPECT_EQ(1u, d.Left());
    clock.Advance(1);
    EXPECT_EQ(0u, d.Left());
    EXPECT_FALSE(d.Passed());
    clock.Advance(1);
    EXPECT_EQ(0u, d.Left());
    EXPECT_TRUE(d.Passed());
    clock.Advance(0x7FFFFFFF);
    EXPECT_EQ(0u, d.Left());
    EXPECT_TRUE(d.Passed());
  }
}

TEST_F(DeadlineTest, SinceCountsFromTheGivenTick) {
  StepClock clock(0xFFFFFFF0u);
  const Deadline d = Deadline::Since(0xFFFFFFE2u, 100);  // 14 ms ago
  EXPECT_EQ(86u, d.Left());
  EXPECT_EQ(36u, d.LeftAt(0x00000000u + 0x22u));
  EXPECT_FALSE(d.TimeUp(0x46u));  // the due tick
  EXPECT_TRUE(d.TimeUp(0x47u));
  EXPECT_EQ(0u, d.LeftAt(0x46u));
}

TEST_F(DeadlineTest, NoLimitNeverRunsOutButAStoppingRunPassesIt) {
  StepClock clock(0xFFFFFF00u);
  for (const Deadline& d : {Deadline::NoLimit(), Deadline(Deadline::kNoLimit)}) {
    EXPECT_EQ(Deadline::kNoLimit, d.Left());
    clock.Advance(0xFFFFFFF0u);
    EXPECT_EQ(Deadline::kNoLimit, d.Left());
    EXPECT_FALSE(d.TimeUp(clock.now));
    EXPECT_FALSE(d.Passed());
    RequestInterrupt();
    EXPECT_TRUE(d.Passed());
    EXPECT_EQ(Deadline::kNoLimit, d.Left());
    ClearInterrupt();
  }
}

TEST_F(DeadlineTest, PassedAtOnceWhenTheRunMustStopThoughTimeIsLeft) {
  StepClock clock;
  const Deadline d(5000);
  RequestInterrupt();
  EXPECT_TRUE(d.Passed());
  EXPECT_FALSE(d.TimeUp(clock.now));
  EXPECT_EQ(5000u, d.Left());
  ClearInterrupt();
  EXPECT_FALSE(d.Passed());
  SetPortLost(true);
  EXPECT_TRUE(d.Passed());
}

TEST_F(DeadlineTest, SleepUntilSleepsInSlicesToTheDueTick) {
  const struct {
    uint32_t ms, slice;
    std::vector<uint32_t> sleeps;
  } kCases[] = {
      {120, 50, {50, 50, 20}}, {100, 50, {50, 50}}, {7, 50, {7}}, {0, 50, {}}, {3, 1, {1, 1, 1}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ms);
    StepClock clock(0xFFFFFFC0u);
    SleepUntil(Deadline(c.ms), c.slice, Never);
    EXPECT_EQ(c.sleeps, clock.sleeps);
    EXPECT_EQ(c.ms, clock.Elapsed());
  }
}

TEST_F(DeadlineTest, SleepUntilAsksBeforeEverySliceWhetherToStop) {
  StepClock clock;
  int asked = 0;
  // Without a limit only the stop ends the wait.
  SleepUntil(Deadline::NoLimit(), 50, [&] { return ++asked > 3; });
  EXPECT_EQ((std::vector<uint32_t>{50, 50, 50}), clock.sleeps);
  EXPECT_EQ(4, asked);
  clock.sleeps.clear();
  SleepUntil(Deadline(1000), 50, [] { return true; });
  EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(DeadlineTest, DelaySleepsInSlicesAndNotAtAllWhenTheRunStops) {
  StepClock clock;
  Delay(120);
  EXPECT_EQ((std::vector<uint32_t>{50, 50, 20}), clock.sleeps);
  clock.sleeps.clear();
  SetPortLost(true);
  Delay(120);
  EXPECT_TRUE(clock.sleeps.empty());
}
