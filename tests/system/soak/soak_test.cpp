// Many whole updates in a row, each on a fresh card with random low-rate wire faults
// (seeded, so every run can be repeated): no crash, no run without an end, and exit 0
// only when every component the card holds equals its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/system/faults/transfers.h"

namespace {

using faults::Next;

TEST(Soak, ConsecutiveFullUpdatesUnderRandomFaultsAreHonest) {
  const faults::Transfer update = faults::FullUpdateTransfer();
  const faults::Outcome clean = faults::RunTransfer(update, faults::RunFault());
  ASSERT_EQ(0, clean.exitStatus) << clean.failureLine;
  ASSERT_TRUE(clean.stored);

  const int runs = std::getenv("UPDATER_SOAK_RUNS") ? std::atoi(std::getenv("UPDATER_SOAK_RUNS")) : 100;
  uint32_t state = 20261231;
  int succeeded = 0;
  for (int i = 0; i < runs; ++i) {
    // About one fault in a whole update (some 70,000 bytes cross the wire) on average.
    const uint32_t seed = Next(state);
    const double rate = 1e-6 * static_cast<double>(1 + Next(state) % 30);
    SCOPED_TRACE("run " + std::to_string(i) + " seed " + std::to_string(seed) + " rate " +
                 std::to_string(rate));
    faults::RunFault fault;
    fault.configure = [seed, rate](cardsim::CardConfig& c) {
      c.wire.seed = seed;
      c.wire.toCard.dropRate = rate;
      c.wire.toCard.corruptRate = rate;
      c.wire.toHost.dropRate = rate;
      c.wire.toHost.corruptRate = rate;
    };
    // Every wait of the run is bounded: a whole update of a silent card ends within hours.
    fault.capMs = 6ull * 3600 * 1000;
    const faults::Outcome o = faults::RunTransfer(update, fault);
    ASSERT_FALSE(o.runaway) << "no end: " << o.failureLine;
    ASSERT_TRUE(o.exitStatus == 0 || o.exitStatus == 1) << o.exitStatus;
    if (o.exitStatus == 0) {
      EXPECT_TRUE(o.stored) << "exit 0 while a component differs from its file";
      ++succeeded;
    } else {
      EXPECT_NE("", o.failureLine) << o.lastLine;
    }
    EXPECT_NE(std::string::npos, o.out.find("\nCom port closed.\n\nExit updater.\n"));
  }
  std::printf("soak: %d of %d updates succeeded\n", succeeded, runs);
}

}  // namespace
