#include <windows.h>

#include <set>

#include <gtest/gtest.h>

#include "core/delay.h"
#include "core/tick.h"

namespace {
double MsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, f;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&f);
  return static_cast<double>(now.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(f.QuadPart);
}
}  // namespace

// GetTickCount moves in 10 to 16 ms steps: every pause would last up to a step longer.
TEST(WindowsTicks, MoveInMillisecondSteps) {
  LARGE_INTEGER start;
  QueryPerformanceCounter(&start);
  std::set<uint32_t> seen;
  while (MsSince(start) < 100.0) seen.insert(GetTick());
  EXPECT_GE(seen.size(), 30u);
  EXPECT_LE(seen.size(), 102u);
}

TEST(WindowsTicks, ShortDelayEndsCloseToItsLength) {
  for (int i = 0; i < 5; ++i) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    Delay(5);
    const double took = MsSince(start);
    EXPECT_GE(took, 4.0);
    EXPECT_LT(took, 12.0);
  }
}
