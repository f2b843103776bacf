// The program's tick source for tests that need no card: time moves only when the
// code sleeps or the test advances it, so every time-out ends on an exact tick.
// Installed from construction to destruction.
#pragma once
#include <cstdint>
#include <vector>

#include "tests/support/guards.h"

class StepClock : public TickSource {
public:
  explicit StepClock(uint32_t start = 1000) : now(start), start_(start), guard_(this) {}
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    now += ms;
  }
  void Advance(uint32_t ms) { now += ms; }
  // Milliseconds since the clock was made.
  uint32_t Elapsed() const { return now - start_; }

  uint32_t now;
  std::vector<uint32_t> sleeps;  // every Sleep's length, in order

private:
  uint32_t start_;
  TickSourceGuard guard_;
};
