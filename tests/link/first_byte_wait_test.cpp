#include "link/first_byte_wait.h"

#include <gtest/gtest.h>

#include <vector>

#include "link/read_ahead.h"
#include "tests/support/step_clock.h"

namespace {
constexpr uint32_t kForever = ReadAhead::kForever;

// A driver whose byte arrives `arrivesMs` after the clock's start (never when kForever);
// it records every read's time-out.
struct Driver {
  explicit Driver(StepClock& c, uint32_t arrives = kForever, bool fails = false)
      : clock(c), arrivesMs(arrives), broken(fails) {}
  StepClock& clock;
  uint32_t arrivesMs;
  bool broken;
  std::vector<uint32_t> reads;

  FirstByteRead Read() {
    return [this](uint32_t ms) -> int32_t {
      reads.push_back(ms);
      if (broken) return -1;
      const uint32_t now = clock.Elapsed();
      if (arrivesMs != kForever && arrivesMs <= now) return 1;
      if (arrivesMs != kForever && (ms == kForever || arrivesMs - now <= ms)) {
        clock.Advance(arrivesMs - now);
        return 1;
      }
      clock.Advance(ms);
      return 0;
    };
  }
};
}  // namespace

TEST(FirstByteWait, KeepsTheTimeOutInForceWhileItFits) {
  struct Case {
    uint32_t inForce, left, expected;
  };
  const std::vector<Case> cases = {
      {25, 100, 25},
      {24, 100, 25},
      {100, 100, 100},
      {101, 100, 25},
      {0, 100, 25},
      {50, 48, 12},
      {12, 48, 12},
      {5, 5, 5},
      {7, 3, 3},
      {0, 1, 1},
      {0, 15, 15},
      {0, 16, 4},
      {30, kForever, kForever},
      {0, kForever, kForever},
      {kForever, 100, 25},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, FirstByteReadMs(c.inForce, c.left)) << c.inForce << " with " << c.left << " left";
  }
}

TEST(FirstByteWait, ASilentLinkIsWaitedOutToTheMillisecond) {
  struct Case {
    uint32_t wait, inForce;
    std::vector<uint32_t> reads;
  };
  const std::vector<Case> cases = {
      {100, 0, {25, 25, 25, 25}}, {40, 0, {10, 10, 10, 10}}, {10, 4, {4, 4, 2}}, {7, 100, {7}}, {1, 1, {1}},
  };
  for (const Case& c : cases) {
    StepClock clock;
    Driver driver{clock};
    EXPECT_EQ(0, WaitForFirstByte(c.wait, c.inForce, driver.Read()));
    EXPECT_EQ(c.wait, clock.Elapsed()) << c.wait;
    EXPECT_EQ(c.reads, driver.reads) << c.wait;
  }
}

TEST(FirstByteWait, EndsWhenTheByteComesOrTheDriverFails) {
  StepClock clock;
  Driver driver{clock, 60};
  EXPECT_EQ(1, WaitForFirstByte(100, 0, driver.Read()));
  EXPECT_EQ(60u, clock.Elapsed());
  EXPECT_EQ((std::vector<uint32_t>{25, 25, 25}), driver.reads);

  StepClock forever;
  Driver late{forever, 500000};
  EXPECT_EQ(1, WaitForFirstByte(kForever, 25, late.Read()));
  EXPECT_EQ((std::vector<uint32_t>{kForever}), late.reads);

  StepClock broken;
  Driver gone{broken, kForever, true};
  EXPECT_EQ(-1, WaitForFirstByte(100, 25, gone.Read()));
  EXPECT_EQ(1u, gone.reads.size());
}

// The waits a VXP transfer asks for while progress text is held: the port's 100 ms,
// then what is left until the text is due, 4 ms less at each answer, which comes after
// 3 ms. Setting each wait as it comes would change the driver's time-out 13 times a
// cycle; here it changes 3 times, and each answer still takes one read.
TEST(FirstByteWait, ACountdownOfWaitsChangesTheTimeOutSeldom) {
  StepClock clock;
  uint32_t inForce = 0;
  int changes = 0;
  for (int cycle = 0; cycle < 10; ++cycle) {
    std::vector<uint32_t> waits = {100};
    for (uint32_t due = 48; due >= 4; due -= 4) waits.push_back(due);
    for (uint32_t wait : waits) {
      Driver driver{clock, clock.Elapsed() + 3};
      ASSERT_EQ(1, WaitForFirstByte(wait, inForce, driver.Read()));
      ASSERT_EQ(1u, driver.reads.size()) << wait;
      changes += driver.reads.back() != inForce;
      inForce = driver.reads.back();
    }
  }
  EXPECT_EQ(30, changes);
}
