#include "core/delay.h"

#include <cstdio>

#include "core/console.h"
#include "core/deadline.h"
#include "core/interrupt.h"
#include "core/tick.h"

namespace {
constexpr uint32_t kDelaySliceMs = 50;
}  // namespace

// Sleeps in slices short enough to end close to the due time, long enough that a
// wait wakes the processor only a few times a second. Console text held back for
// its pace goes out first, so it is not stale through the wait. A run that must stop
// (interrupted, or its port lost) waits no more.
void Delay(uint32_t ms) {
  ConsoleFlush();
  SleepUntil(Deadline(ms), kDelaySliceMs, RunStopping);
}

void ElapsedTimeText(uint32_t startTick, char* out) {
  out[0] = '\0';
  const uint32_t seconds = (GetTick() - startTick) / 1000u;
  std::snprintf(out, 25, "%d minutes %d seconds", static_cast<int>(seconds / 60u),
                static_cast<int>(seconds % 60u));
}
