#include <time.h>

#include "core/tick.h"

namespace {
class MonotonicTicks : public TickSource {
public:
  uint32_t Now() override {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
  }
  void Sleep(uint32_t ms) override {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ms / 1000u);
    ts.tv_nsec = static_cast<long>(ms % 1000u) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {}
  }
};
}  // namespace

TickSource& PlatformTickSource() {
  static MonotonicTicks ticks;
  return ticks;
}
