#include "link/read_ahead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "tests/support/step_clock.h"

namespace {
constexpr uint32_t kNever = 0xFFFFFFFFu;

// The driver's side: each call hands over the next scripted delivery (as much of it as
// fits) after `delayMs` on the clock, and records the wait it was allowed.
struct Driver {
  struct Delivery {
    std::vector<uint8_t> bytes;
    uint32_t delayMs;
  };
  StepClock& clock;
  std::deque<Delivery> script;
  std::vector<uint32_t> waits;
  std::vector<uint32_t> wants = {};  // what the reader still needed, per call
  bool broken = false;

  ReadAhead::Fill Fill() {
    return [this](uint8_t* dest, uint32_t space, uint32_t waitMs, uint32_t want) -> int32_t {
      wants.push_back(want);
      waits.push_back(waitMs);
      if (broken) return -1;
      if (script.empty() || script.front().delayMs > waitMs) {
        clock.Advance(waitMs);
        return 0;
      }
      Delivery& d = script.front();
      clock.Advance(d.delayMs);
      const uint32_t k = d.bytes.size() < space ? static_cast<uint32_t>(d.bytes.size()) : space;
      std::memcpy(dest, d.bytes.data(), k);
      d.bytes.erase(d.bytes.begin(), d.bytes.begin() + k);
      if (d.bytes.empty()) script.pop_front();
      return static_cast<int32_t>(k);
    };
  }
};

std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

const PortTimeouts k100ms{0, 0, 100, 0, 100};
}  // namespace

TEST(ReadAhead, SingleByteReadsAreServedFromOneDriverCall) {
  StepClock clock;
  Driver driver{clock, {{Bytes(300, 7), 0}}, {}};
  ReadAhead ahead;
  std::vector<uint8_t> got;
  for (int i = 0; i < 300; ++i) {
    uint8_t b = 0;
    ASSERT_EQ(1, ahead.Read(&b, 1, k100ms, driver.Fill()));
    got.push_back(b);
  }
  EXPECT_EQ(Bytes(300, 7), got);
  EXPECT_EQ(1u, driver.waits.size());
  EXPECT_EQ(0u, ahead.Held());
}

TEST(ReadAhead, KeepsThePortsTimeOutRule) {
  struct Case {
    const char* what;
    PortTimeouts timeouts;
    uint32_t n;
    std::deque<Driver::Delivery> script;
    int32_t result;
    std::vector<uint32_t> waits;
    uint32_t elapsed;
    std::vector<uint32_t> wants;
  };
  const std::vector<Case> cases = {
      {"answer in two parts: the second waits what is left",
       k100ms,
       10,
       {{Bytes(4, 0), 10}, {Bytes(6, 4), 20}},
       10,
       {100, 90},
       30,
       {10, 6}},
      {"nothing comes: one wait of the whole time-out", k100ms, 5, {}, 0, {100}, 100, {5}},
      {"a short answer: what came, at the time-out",
       k100ms,
       5,
       {{Bytes(2, 0), 40}},
       2,
       {100, 60},
       100,
       {5, 3}},
      {"more than asked for: the rest is kept", k100ms, 3, {{Bytes(8, 0), 5}}, 3, {100}, 5, {3}},
      {"the multiplier counts per byte asked for", PortTimeouts{0, 10, 5, 0, 0}, 3, {}, 0, {35}, 35, {3}},
      {"no-wait time-outs never wait",
       PortTimeouts{kNever, 0, 0, 0, 0},
       4,
       {{Bytes(1, 0), 0}},
       1,
       {0, 0},
       0,
       {4, 3}},
      {"no time-out set: waits until all are in",
       PortTimeouts{0, 0, 0, 0, 0},
       3,
       {{Bytes(2, 0), 500}, {Bytes(1, 2), 700}},
       3,
       {kNever, kNever},
       1200,
       {3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StepClock clock;
    Driver driver{clock, c.script, {}};
    ReadAhead ahead;
    uint8_t buffer[16] = {};
    const uint32_t start = clock.now;
    const int32_t n = ahead.Read(buffer, c.n, c.timeouts, driver.Fill());
    EXPECT_EQ(c.result, n);
    EXPECT_EQ(c.waits, driver.waits);
    EXPECT_EQ(c.wants, driver.wants);
    EXPECT_EQ(c.elapsed, clock.now - start);
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(i, buffer[i]);
  }
}

TEST(ReadAhead, KeptBytesComeFirstAndAFailureIsReported) {
  StepClock clock;
  Driver driver{clock, {{Bytes(8, 0), 0}}, {}};
  ReadAhead ahead;
  uint8_t buffer[8] = {};
  ASSERT_EQ(3, ahead.Read(buffer, 3, k100ms, driver.Fill()));
  driver.broken = true;
  // More is asked than is kept: the kept bytes still come, the failure with the next read.
  ASSERT_EQ(5, ahead.Read(buffer, 6, k100ms, driver.Fill()));
  EXPECT_EQ(3, buffer[0]);
  EXPECT_EQ(7, buffer[4]);
  EXPECT_EQ(2u, driver.waits.size());  // the first fill, then the failed one
  EXPECT_EQ(-1, ahead.Read(buffer, 1, k100ms, driver.Fill()));
}
