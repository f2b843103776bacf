// Whole updates on the in-process card that stops answering, or that the user stops,
// half-way: the run lets a dead card go and starts nothing after a stop.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/updater_ini.h"
#include "core/interrupt.h"
#include "record/run_facts.h"
#include "tests/system/faults/transfers.h"

namespace {

using faults::Transfer;

struct FullRun {
  int status = -1;
  std::string out, err;
  uint64_t eventUs = 0;  // when the trigger fired
  uint64_t endUs = 0;
  uint64_t lastHeardUs = 0;
  RunFacts facts;
  cardsim::CardState card;
};

// Runs the full update and calls `act` once the console shows `afterText` (after
// `afterFirst`, when given).
FullRun RunFull(const std::string& afterFirst, const std::string& afterText,
                const std::function<void(SimWorld&)>& act,
                const std::function<void(cardsim::CardConfig&)>& configure = nullptr) {
  ClearInterrupt();
  const Transfer t = faults::FullUpdateTransfer();
  WorkDir dir;
  for (const auto& f : t.files) dir.Write(f.first, f.second);
  dir.Write("Updater.ini", t.ini);
  CaptureConsole console;
  console.PushKeys(std::string(16, ' '));
  cardsim::CardConfig config = t.config;
  if (configure) configure(config);
  SimWorld world(config);
  FullRun r;
  {
    faults::Watch watch(
        world,
        [&](SimWorld& w) {
          if (afterText.empty()) return true;
          const size_t from = afterFirst.empty() ? 0 : console.out.find(afterFirst);
          if (from == std::string::npos || console.out.find(afterText, from) == std::string::npos)
            return false;
          r.eventUs = w.Clock().NowUs();
          act(w);
          return true;
        },
        4ull * 3600 * 1000);
    const char* argv[] = {"Updater.exe"};
    Program program;
    r.status = RunEntry(program, 1, argv);
    r.lastHeardUs = watch.LastHeardUs();
  }
  r.endUs = world.Clock().NowUs();
  r.out = console.out;
  r.err = console.err;
  r.facts = Facts();
  r.card = world.Card().State();
  ClearInterrupt();
  return r;
}

std::string ResultOf(const RunFacts& f, uint8_t number) {
  for (const ComponentFacts& c : f.components) {
    if (c.number == number) return c.result;
  }
  return "(none)";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Tail(const std::string& text) { return text.substr(text.size() > 600 ? text.size() - 600 : 0); }

// The card loses power in the middle of device1: device1 ends as its own failure, the
// card is asked once whether it still answers, and nothing after it is tried; the run
// ends, closing reset included, well within 30 s of the card's last byte.
TEST(SilentCard, PowerLostDuringDevice1LeavesTheRestUntried) {
  const FullRun r = RunFull("\nProgram d1.bin ...\n", "Begin Job", [](SimWorld& w) { w.Card().CutPower(); });
  ASSERT_NE(0u, r.eventUs) << Tail(r.out);
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(Has(r.out, "\nUnable to send command. Exit.SendISP\n")) << Tail(r.out);
  for (const char* untried : {"\nProgram d5.bin ...\n", "->Programming FPGA", "EDID"}) {
    EXPECT_FALSE(Has(r.out.substr(r.out.find("\nProgram d1.bin")), untried)) << untried;
  }
  EXPECT_TRUE(Has(r.out, "\nReset Device.\n\nCom port closed.\n\nExit updater.\n")) << Tail(r.out);
  EXPECT_TRUE(Has(r.err, "The card does not answer: device5, FPGA, EDID not tried.\n")) << r.err;
  EXPECT_EQ("ok", ResultOf(r.facts, kTargetMicro));
  EXPECT_EQ("failed", ResultOf(r.facts, kTargetDevice1));
  for (uint8_t n : {kTargetDevice5, kTargetFpga, kTargetEdid}) EXPECT_EQ(kNotTried, ResultOf(r.facts, n));
  EXPECT_LE(r.endUs - r.lastHeardUs, 30000000u);
  EXPECT_LE(r.endUs - r.eventUs, 30000000u);
}

// Only the FPGA's transfer falls silent, the card still answers: the EDID after it is
// still written, byte for byte.
TEST(SilentCard, ACardThatStillAnswersGetsTheLaterComponents) {
  const FullRun r = RunFull("", "", nullptr, [](cardsim::CardConfig& c) { c.fpga.silentAfterGroups = 10; });
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("failed", ResultOf(r.facts, kTargetFpga));
  EXPECT_EQ("ok", ResultOf(r.facts, kTargetEdid));
  EXPECT_EQ(faults::Bytes(r.card.edid.edid), PatternBytes(256, 65));
  EXPECT_FALSE(Has(r.err, "does not answer")) << r.err;
  // The block's deadline (200 ms a byte) is not waited out: 10 s of silence end it.
  const size_t fpga = r.out.find("->Programming FPGA");
  ASSERT_NE(std::string::npos, fpga);
  EXPECT_TRUE(Has(r.out.substr(fpga), "\nFile Lenght : ")) << Tail(r.out);
}

// Ctrl-C during device1's mode wait: the programmers after it are not started, print
// nothing, and the record marks them not started.
TEST(SilentCard, NothingStartsAfterAStop) {
  const FullRun r =
      RunFull("\nProgram d1.bin ...\n", "\nSetting ISP Mode...", [](SimWorld&) { RequestInterrupt(); });
  ASSERT_NE(0u, r.eventUs) << Tail(r.out);
  EXPECT_EQ(kExitInterrupted, r.status);
  const std::string after = r.out.substr(r.out.find("\nProgram d1.bin"));
  for (const char* never : {"Timeout. Retry", "Failed to set timeout", "Unable to write EDID", "Press a key",
                            "\nProgram d5.bin", "FPGA", "EDID", "Unable to send"}) {
    EXPECT_FALSE(Has(after, never)) << never << " in " << after;
  }
  EXPECT_EQ("failed", ResultOf(r.facts, kTargetDevice1));
  for (uint8_t n : {kTargetDevice5, kTargetFpga, kTargetEdid}) EXPECT_EQ(kNotStarted, ResultOf(r.facts, n));
}

}  // namespace
