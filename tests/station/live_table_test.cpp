#include <gtest/gtest.h>

#include "station/live_table.h"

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
