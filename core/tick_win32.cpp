#include <windows.h>

#include "core/tick.h"

namespace {
// Milliseconds from the performance counter, wrapping at 2^32 as GetTickCount does.
// GetTickCount moves in steps of the system timer (10 to 16 ms), and every pause and
// time-out would last up to one step longer than asked.
class WindowsTicks : public TickSource {
public:
  WindowsTicks() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    frequency_ = static_cast<uint64_t>(f.QuadPart);
  }
  uint32_t Now() override {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const uint64_t count = static_cast<uint64_t>(c.QuadPart);
    return static_cast<uint32_t>(count / frequency_ * 1000u + count % frequency_ * 1000u / frequency_);
  }
  void Sleep(uint32_t ms) override { ::Sleep(ms); }

private:
  uint64_t frequency_ = 1;
};
}  // namespace

TickSource& PlatformTickSource() {
  static WindowsTicks ticks;
  return ticks;
}
