#include "link/first_byte_wait.h"

#include "core/deadline.h"
#include "link/read_ahead.h"

namespace {
// Below this the wait is set as it is: a quarter would cost more reads than it saves.
constexpr uint32_t kShortMs = 16;
}  // namespace

uint32_t FirstByteReadMs(uint32_t inForceMs, uint32_t leftMs) {
  if (leftMs == ReadAhead::kForever) return ReadAhead::kForever;
  const bool usable = inForceMs != 0 && inForceMs <= leftMs && 4ull * inForceMs >= leftMs;
  if (usable) return inForceMs;
  return leftMs < kShortMs ? leftMs : leftMs / 4;
}

int32_t WaitForFirstByte(uint32_t waitMs, uint32_t inForceMs, const FirstByteRead& read) {
  if (waitMs == ReadAhead::kForever) return read(ReadAhead::kForever);
  const Deadline wait(waitMs);
  uint32_t inForce = inForceMs;
  for (;;) {
    const uint32_t left = wait.Left();
    if (left == 0) return 0;
    inForce = FirstByteReadMs(inForce, left);
    const int32_t got = read(inForce);
    if (got != 0) return got;
  }
}
