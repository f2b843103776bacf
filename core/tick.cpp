#include "core/tick.h"

namespace {
TickSource* g_source = nullptr;
void (*g_beforeWait)() = nullptr;
TickSource& Source() { return g_source ? *g_source : PlatformTickSource(); }
}  // namespace

uint32_t GetTick() { return Source().Now(); }
void SleepMs(uint32_t ms) {
  BeforeWait();
  Source().Sleep(ms);
}

void SetBeforeWait(void (*hook)()) { g_beforeWait = hook; }

void BeforeWait() {
  if (g_beforeWait) g_beforeWait();
}

TickSource* SetTickSource(TickSource* source) {
  TickSource* previous = g_source;
  g_source = source;
  return previous;
}
