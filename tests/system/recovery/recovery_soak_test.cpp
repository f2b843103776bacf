// Many whole updates, each on a fresh card with random wire faults and, in three of four,
// a power cut, a lost port or an interrupt at a random host byte; each followed by clean
// runs of the same package on the same card, with its journal, until it holds the
// package. Seeded, so every run repeats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/interrupt.h"
#include "tests/system/recovery/recovery_matrix.h"

namespace {

using recovery::Bench;

constexpr int kMostReruns = 5;

TEST(RecoverySoak, DisturbedUpdatesNeverClaimSuccessAndCleanRunsMendEveryCard) {
  const faults::Transfer update = faults::FullUpdateTransfer();
  const faults::Outcome clean = faults::RunTransfer(update, faults::RunFault());
  ASSERT_EQ(0, clean.exitStatus) << clean.failureLine;
  ASSERT_TRUE(clean.stored);

  const char* asked = std::getenv("UPDATER_RECOVERY_SOAK_RUNS");
  recovery::SoakFigures& fig = recovery::Soak();
  fig = recovery::SoakFigures();
  fig.runs = asked ? std::atoi(asked) : 20;
  uint32_t state = 20270101;
  faults::RunFault fault;
  // Every wait of the run is bounded: a whole update of a silent card ends within hours.
  fault.capMs = 6ull * 3600 * 1000;
  for (int i = 0; i < fig.runs; ++i) {
    const uint32_t seed = faults::Next(state);
    // About one fault in a whole update (some 70,000 bytes cross the wire) on average.
    const double rate = 1e-6 * static_cast<double>(1 + faults::Next(state) % 30);
    // 0 nothing more, 1 a power cut, 2 the port lost, 3 an interrupt.
    const uint32_t kind = faults::Next(state) % 4;
    const uint64_t at = 1 + faults::Next(state) % clean.hostBytes;
    static const char* const kKinds[] = {"none", "power cut", "lost port", "interrupt"};
    const std::string what = "run " + std::to_string(i) + ", seed " + std::to_string(seed) + ", fault rate " +
                             std::to_string(rate) + ", " + kKinds[kind] +
                             (kind ? " at host byte " + std::to_string(at) : std::string());
    SCOPED_TRACE(what);
    cardsim::CardConfig first = update.config;
    first.wire.seed = seed;
    first.wire.toCard.dropRate = rate;
    first.wire.toCard.corruptRate = rate;
    first.wire.toHost.dropRate = rate;
    first.wire.toHost.corruptRate = rate;
    if (kind == 1) first.power.cutAtHostByte = at;
    if (kind == 2) first.power.lossAtHostByte = at;
    Bench bench(update.config, first);
    auto interrupted = std::make_shared<bool>(false);
    if (kind == 3) {
      bench.World().AfterHostWrite([at, interrupted](uint64_t hostBytes) {
        if (hostBytes < at || *interrupted) return;
        *interrupted = true;
        RequestInterrupt();
      });
    }
    ClearInterrupt();
    const faults::Outcome o = bench.Run(update, fault);
    bench.World().AfterHostWrite(nullptr);
    ClearInterrupt();
    if (*interrupted) ++fig.interrupts;
    if (bench.Card().PortLost()) ++fig.lostPorts;
    ASSERT_FALSE(o.runaway) << o.lastLine;
    fig.powerCuts += bench.Card().State().powerCuts;
    if (recovery::FalseSuccess(o)) ++fig.falseSuccesses;
    EXPECT_FALSE(recovery::FalseSuccess(o)) << o.failureLine;
    if (o.exitStatus == 0 && o.stored) ++fig.firstRunSucceeded;
    bool holds = o.stored;
    int reruns = 0;
    while (!holds && reruns < kMostReruns) {
      bench.MakeReady();
      ++reruns;
      const faults::Outcome again = bench.Run(update, fault);
      ASSERT_FALSE(again.runaway) << again.lastLine;
      if (recovery::FalseSuccess(again)) ++fig.falseSuccesses;
      EXPECT_FALSE(recovery::FalseSuccess(again)) << again.failureLine;
      holds = again.stored;
    }
    EXPECT_TRUE(holds) << "not mended by " << kMostReruns << " clean runs";
    if (!holds) ++fig.notRecovered;
    const auto slot = static_cast<size_t>(reruns);
    if (fig.rerunsHistogram.size() <= slot) fig.rerunsHistogram.resize(slot + 1, 0);
    ++fig.rerunsHistogram[slot];
    if (reruns > fig.mostReruns) {
      fig.mostReruns = reruns;
      fig.worstCase = what;
    }
  }
}

}  // namespace
