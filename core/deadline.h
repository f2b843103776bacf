// A time-out on the wrapping millisecond tick: passed once more than `ms` have gone
// by since it was taken, whatever the tick's value at the start, and at once when the
// run must stop (interrupted, or its port lost) or the card fell silent. The one place
// that counts time left.
#pragma once
#include <cstdint>

#include "core/interrupt.h"
#include "core/tick.h"

class Deadline {
public:
  // As a length: no limit. Left() stays kNoLimit and only a stopping run passes it.
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  explicit Deadline(uint32_t ms) : start_(GetTick()), ms_(ms) {}
  // `ms` from `startTick`, a tick the caller already read.
  static Deadline Since(uint32_t startTick, uint32_t ms) { return Deadline(startTick, ms); }
  static Deadline NoLimit() { return Deadline(0, kNoLimit); }

  bool Passed() const { return TimeUp(GetTick()) || RunStopping() || CardSilent(); }
  // More than `ms` have gone by at `now`; unlike Passed, a stopping run does not count.
  bool TimeUp(uint32_t now) const { return ms_ != kNoLimit && now - start_ > ms_; }
  // Milliseconds left: 0 from the due tick on, kNoLimit without a limit.
  uint32_t Left() const { return ms_ == kNoLimit ? kNoLimit : LeftAt(GetTick()); }
  uint32_t LeftAt(uint32_t now) const {
    if (ms_ == kNoLimit) return kNoLimit;
    const uint32_t gone = now - start_;
    return gone >= ms_ ? 0 : ms_ - gone;
  }

private:
  Deadline(uint32_t startTick, uint32_t ms) : start_(startTick), ms_(ms) {}

  uint32_t start_;
  uint32_t ms_;
};

// Sleeps until `due` has no time left, in slices of at most `sliceMs`, so that a stop
// is seen within a slice: returns at once when `stop()` is true before a slice.
template <class Stop>
void SleepUntil(const Deadline& due, uint32_t sliceMs, Stop stop) {
  for (;;) {
    if (stop()) return;
    const uint32_t left = due.Left();
    if (left == 0) return;
    SleepMs(left < sliceMs ? left : sliceMs);
  }
}
