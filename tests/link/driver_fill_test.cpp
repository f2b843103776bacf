#include "link/driver_fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/step_clock.h"

namespace {
// A driver whose answer (bytes 0, 1, 2, ...) is all there `arrivesMs` after the clock's
// start, as a USB bridge hands a short answer over; it logs each call, "r<n>" for a read
// of n bytes and "h" for asking what it holds.
struct Driver {
  Driver(StepClock& c, uint32_t arrives, uint32_t bytes) : clock(c), arrivesMs(arrives), answer(bytes) {}
  StepClock& clock;
  uint32_t arrivesMs;
  uint32_t answer;
  uint32_t taken = 0;
  bool broken = false;
  std::vector<std::string> calls = {};

  uint32_t There() const { return clock.Elapsed() >= arrivesMs ? answer - taken : 0; }

  DriverReads Reads() {
    return DriverReads{[this](uint32_t ms, uint8_t* dest, uint32_t n) -> int32_t {
                         calls.push_back("r" + std::to_string(n));
                         if (broken) return -1;
                         if (There() == 0 && arrivesMs - clock.Elapsed() <= ms)
                           clock.Advance(arrivesMs - clock.Elapsed());
                         if (There() == 0) {
                           clock.Advance(ms);
                           return 0;
                         }
                         const uint32_t k = There() < n ? There() : n;
                         for (uint32_t i = 0; i < k; ++i) dest[i] = static_cast<uint8_t>(taken + i);
                         taken += k;
                         return static_cast<int32_t>(k);
                       },
                       [this]() -> int32_t {
                         calls.push_back("h");
                         return broken ? -1 : static_cast<int32_t>(There());
                       },
                       [] { return 25u; }};
  }
};
}  // namespace

TEST(DriverFill, AnAnnouncedAnswerTakesOneRead) {
  struct Case {
    const char* what;
    uint32_t answer, space, waitMs, want, announced;
    int32_t result;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"no length given: the first byte, then what is held", 9, 64, 100, 1, 0, 9, {"r1", "h", "r8"}},
      {"the announced answer comes whole", 9, 64, 100, 1, 9, 9, {"r9"}},
      {"a longer answer: the rest at the next fill", 20, 64, 100, 1, 9, 9, {"r9"}},
      {"a shorter answer: then nothing more is held", 6, 64, 100, 1, 9, 6, {"r9", "h"}},
      {"the reader needs more than announced", 20, 64, 100, 12, 9, 12, {"r12"}},
      {"a reader's count alone: the rest is looked for", 20, 64, 100, 12, 0, 20, {"r12", "h", "r8"}},
      {"little space left: as much as fits", 9, 4, 100, 1, 9, 4, {"r4"}},
      {"no wait: only what is held", 9, 64, 0, 1, 9, 9, {"h", "r9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepClock clock;
    Driver driver(clock, 3, c.answer);
    if (c.waitMs == 0) clock.Advance(3);
    uint8_t dest[64] = {};
    EXPECT_EQ(c.result, FillFromDriver(driver.Reads(), dest, c.space, c.waitMs, c.want, c.announced));
    EXPECT_EQ(c.calls, driver.calls);
    for (int32_t i = 0; i < c.result; ++i) EXPECT_EQ(i, dest[i]);
  }
}

TEST(DriverFill, SilenceAndFailures) {
  StepClock clock;
  Driver silent(clock, 1000000, 9);
  uint8_t dest[16] = {};
  // The wait runs out; what the driver holds is still asked, for a device that has gone.
  EXPECT_EQ(0, FillFromDriver(silent.Reads(), dest, sizeof dest, 100, 1, 9));
  EXPECT_EQ(100u, clock.Elapsed());
  EXPECT_EQ((std::vector<std::string>{"r9", "r9", "r9", "r9", "h"}), silent.calls);

  Driver broken(clock, 0, 9);
  broken.broken = true;
  EXPECT_EQ(-1, FillFromDriver(broken.Reads(), dest, sizeof dest, 100, 1, 9));
  EXPECT_EQ(-1, FillFromDriver(broken.Reads(), dest, sizeof dest, 0, 1, 0));
}

TEST(DriverFill, TheAnnouncedLengthLastsUntilTheAnswerComes) {
  StepClock clock;
  Driver driver(clock, 150, 20);
  AnnouncedFill fill(driver.Reads());
  uint8_t dest[32] = {};
  fill.Announce(9, 0);
  // A wait cut short before the answer: the length still stands for the next fill.
  EXPECT_EQ(0, fill.Fill(dest, sizeof dest, 50, 1));
  EXPECT_EQ(9, fill.Fill(dest, sizeof dest, 200, 1));
  // Once the answer came it is spent: the rest is read the usual way.
  EXPECT_EQ(11, fill.Fill(dest, sizeof dest, 100, 1));
  EXPECT_EQ((std::vector<std::string>{"r9", "r9", "h", "r9", "r9", "r1", "h", "r10"}), driver.calls);
  // Bytes already taken ahead may be the answer's start: the length is dropped.
  Driver late(clock, 0, 9);
  AnnouncedFill held(late.Reads());
  held.Announce(9, 2);
  EXPECT_EQ(9, held.Fill(dest, sizeof dest, 100, 1));
  EXPECT_EQ((std::vector<std::string>{"r1", "h", "r8"}), late.calls);
}
