#include "link/tick.h"

namespace {
TickSource* g_source = nullptr;
TickSource& Source() { return g_source ? *g_source : PlatformTickSource(); }
}  // namespace

uint32_t GetTick() { return Source().Now(); }
void SleepMs(uint32_t ms) { Source().Sleep(ms); }

TickSource* SetTickSource(TickSource* source) {
  TickSource* previous = g_source;
  g_source = source;
  return previous;
}
