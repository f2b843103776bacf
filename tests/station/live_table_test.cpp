/*
 * Checks the two pure functions behind the live table: one coarsens a step's percentage, the other
 * picks which cards a page shows for a given terminal height.
 */
#include <gtest/gtest.h>

#include "station/live_table.h"

// The percentage is rounded down to a ten, so 37 gives 30 and 9 gives 0. Digits in a name such as
// device1 stay, and a step without a percentage passes unchanged.
TEST(LiveTable, CoarseStepsGoInTensOfATransfer) {
  const struct {
    const char* step;
    const char* coarse;
  } kSteps[] = {
      {"device1 37 %", "device1 30 %"},   {"Micro (boot ROM) 100 %", "Micro (boot ROM) 100 %"},
      {"FPGA 9 %", "FPGA 0 %"},           {"start-up", "start-up"},
      {"failed (FPGA)", "failed (FPGA)"},
  };
  for (const auto& s : kSteps) EXPECT_EQ(s.coarse, CoarseStep(s.step)) << s.step;
}

// With 24 rows, 23 cards fit. A 24th brings the footer, which costs a row and leaves 22 a page.
// Page 2 of two wraps round to the first.
TEST(LiveTable, MoreCardsThanRowsArePagedAboveTheCursorsLine) {
  const struct {
    size_t cards;
    int rows, page;
    size_t first, count;
    bool footer;
  } kCases[] = {
      {2, 24, 0, 0, 2, false},  {23, 24, 5, 0, 23, false},  // all fit above the last line
      {24, 24, 0, 0, 22, true}, {24, 24, 1, 22, 2, true},  {24, 24, 2, 0, 22, true},
      {40, 30, 0, 0, 28, true}, {40, 30, 1, 28, 12, true}, {40, 30, 2, 0, 28, true},
      {5, 1, 0, 0, 1, true},  // a terminal too small: one card and the line saying which
  };
  for (const auto& c : kCases) {
    const LivePage p = LivePageOf(c.cards, c.rows, c.page);
    EXPECT_EQ(c.first, p.first) << c.cards << " " << c.rows << " " << c.page;
    EXPECT_EQ(c.count, p.count) << c.cards << " " << c.rows << " " << c.page;
    EXPECT_EQ(c.footer, p.footer) << c.cards << " " << c.rows << " " << c.page;
    // On very small terminals the bound is 2, one card plus the footer, even where that exceeds
    // the height.
    EXPECT_LE(p.count + (p.footer ? 1u : 0u), static_cast<size_t>(c.rows > 3 ? c.rows - 1 : 2));
  }
}
