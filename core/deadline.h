// A time-out on the wrapping millisecond tick: passed once more than `ms` have
// gone by since it was taken, whatever the tick's value at the start, and at once
// when the run must stop (interrupted, or its port lost).
#pragma once
#include <cstdint>

#include "core/interrupt.h"
#include "core/tick.h"

class Deadline {
public:
  explicit Deadline(uint32_t ms) : start_(GetTick()), ms_(ms) {}
  bool Passed() const { return GetTick() - start_ > ms_ || RunStopping(); }

private:
  uint32_t start_;
  uint32_t ms_;
};
