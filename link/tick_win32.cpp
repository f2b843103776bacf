#include <windows.h>

#include "link/tick.h"

namespace {
class WindowsTicks : public TickSource {
public:
  uint32_t Now() override { return GetTickCount(); }
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
};
}  // namespace

TickSource& PlatformTickSource() {
  static WindowsTicks ticks;
  return ticks;
}
