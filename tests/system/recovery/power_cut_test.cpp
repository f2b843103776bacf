// A power cut or a lost port in the middle of a transfer: the card keeps what its
// memories held at that instant, starts from them at the next power-up as a real one
// would, and one clean run of the same package brings it back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/system/recovery/recovery_run.h"

namespace {

using recovery::Bench;
using recovery::RunOn;

const char kLost[] = "\nThe com port COM7 was lost: the port was removed.";

std::string Ask(cardsim::Card& card, SimWorld& world, const std::string& text) {
  card.HostWrite(world.Clock().NowUs(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), 115200);
  world.Clock().AdvanceTo(world.Clock().NowUs() + cardsim::Ms(200));
  uint8_t buf[256];
  const size_t n = card.HostRead(world.Clock().NowUs(), buf, sizeof buf, 115200);
  return std::string(reinterpret_cast<char*>(buf), n);
}

// Part of `data` and erased bytes elsewhere: `n` bytes equal to the file.
bool HoldsPart(const std::vector<uint8_t>& memory, const std::vector<uint8_t>& data, size_t* n) {
  if (memory.size() != data.size()) return false;
  size_t same = 0;
  for (size_t i = 0; i < data.size(); ++i) {
    if (memory[i] == data[i]) ++same;
    else if (memory[i] != 0xFF) return false;
  }
  *n = same;
  return true;
}

// When the card logged `event` in a clean run of `t` (-1 when it did not).
int64_t CleanRunLogMs(const faults::Transfer& t, const std::string& event) {
  Bench bench(t.config, t.config);
  RunOn(bench.World(), t, faults::RunFault());
  for (const std::string& line : bench.Card().State().log) {
    if (line.size() > event.size() && line.compare(line.size() - event.size(), event.size(), event) == 0) {
      return std::atoll(line.c_str());
    }
  }
  return -1;
}

faults::Transfer SlowEdid() {
  faults::Transfer t = faults::EdidTransfer();
  t.config.edid.pageTime = cardsim::Ms(10);
  return t;
}

using Check = std::function<void(const cardsim::CardMemories&, cardsim::Card&, SimWorld&)>;

struct CutCase {
  const char* name;
  faults::Transfer transfer;
  std::function<void(cardsim::PowerConfig&, const faults::Window&)> cut;
  Check check;  // what the card holds after the cut, and what it says at the next power-up
};

void MidHostByte(cardsim::PowerConfig& p, const faults::Window& w) {
  p.cutAtHostByte = (w.hostFrom + w.hostTo) / 2;
}
void MidCardByte(cardsim::PowerConfig& p, const faults::Window& w) {
  p.cutAtCardByte = (w.cardFrom + w.cardTo) / 2;
}

void CheckFpga(const cardsim::CardMemories& m, cardsim::Card& card, SimWorld& world) {
  const std::vector<uint8_t> data = faults::FpgaTransfer().files[0].second;
  ASSERT_LT(m.fpgaBitstream.size(), data.size());
  EXPECT_GT(m.fpgaBitstream.size(), 0u);
  EXPECT_TRUE(std::equal(m.fpgaBitstream.begin(), m.fpgaBitstream.end(), data.begin()));
  EXPECT_TRUE(m.fpgaIncomplete);
  EXPECT_EQ("#FPGAVERS ----\r", Ask(card, world, "#FPGAVERS\r"));
}

Check CheckDevice(int device) {
  return [device](const cardsim::CardMemories& m, cardsim::Card& card, SimWorld& world) {
    const faults::Transfer t = faults::DeviceTransfer(device);
    size_t n = 0;
    EXPECT_TRUE(HoldsPart(device == 1 ? m.vxpFlash1 : m.vxpFlash5, t.files[0].second, &n));
    EXPECT_LT(n, t.files[0].second.size());
    EXPECT_TRUE(device == 1 ? m.vxpIncomplete1 : m.vxpIncomplete5);
    EXPECT_EQ(device == 1 ? "#VERSION 2.05 ---- 1.10\r" : "#VERSION 2.05 1.10 ----\r",
              Ask(card, world, "#VERSION\n\r"));
  };
}

std::vector<CutCase> Cases() {
  std::vector<CutCase> out;
  for (bool atStartUp : {true, false}) {
    out.push_back({atStartUp ? "micro at start-up" : "micro from the planner",
                   faults::MicroTransfer(atStartUp), MidHostByte,
                   [](const cardsim::CardMemories& m, cardsim::Card& card, SimWorld& world) {
                     EXPECT_FALSE(m.microProgrammed);
                     EXPECT_EQ("blank", card.Running());
                     EXPECT_EQ("", Ask(card, world, "#DEVTYPE\n\r"));  // silent in its boot ROM
                     EXPECT_NE(std::string::npos, card.ReportJson().find("\"incomplete\": {\"micro\": true"));
                   }});
  }
  // Halfway through the VXP's data blocks: the driver upload is most of the bytes before them.
  for (int device : {1, 5}) {
    const faults::Transfer t = faults::DeviceTransfer(device);
    out.push_back({device == 1 ? "device1" : "device5", t,
                   [](cardsim::PowerConfig& p, const faults::Window& w) { p.cutAtHostByte = w.hostTo - 900; },
                   CheckDevice(device)});
  }
  out.push_back({"fpga at a host byte", faults::FpgaTransfer(), MidHostByte, CheckFpga});
  out.push_back({"fpga at a card byte", faults::FpgaTransfer(), MidCardByte, CheckFpga});
  const int64_t fpgaStored = CleanRunLogMs(faults::FpgaTransfer(), "fpga: bitstream stored");
  out.push_back({"fpga at a time", faults::FpgaTransfer(),
                 [fpgaStored](cardsim::PowerConfig& p, const faults::Window&) {
                   p.cutAt = cardsim::Ms(static_cast<uint64_t>(fpgaStored - 20));
                 },
                 CheckFpga});
  // The EEPROM is written page by page after the checksum: cut after three of its eight pages.
  const int64_t edidStored = CleanRunLogMs(SlowEdid(), "edid: stored");
  out.push_back({"edid while its pages are written", SlowEdid(),
                 [edidStored](cardsim::PowerConfig& p, const faults::Window&) {
                   p.cutAt = cardsim::Ms(static_cast<uint64_t>(edidStored - 45));
                 },
                 [](const cardsim::CardMemories& m, cardsim::Card&, SimWorld&) {
                   const std::vector<uint8_t> data = SlowEdid().files[0].second;
                   ASSERT_EQ(data.size(), m.edid.size());
                   EXPECT_TRUE(std::equal(data.begin(), data.begin() + 48, m.edid.begin()));
                   EXPECT_EQ(std::vector<uint8_t>(80, 0xFF),
                             std::vector<uint8_t>(m.edid.begin() + 48, m.edid.end()));
                   EXPECT_TRUE(m.edidIncomplete);
                 }});
  return out;
}

TEST(PowerCut, MidTransferLeavesWhatMemoriesHeldAndOneCleanRunRecovers) {
  for (const CutCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const faults::Transfer& t = c.transfer;
    cardsim::CardConfig first = t.config;
    c.cut(first.power, faults::MeasureWindow(t));
    Bench bench(t.config, first);
    const faults::Outcome cut = RunOn(bench.World(), t, faults::RunFault());
    EXPECT_FALSE(cut.runaway);
    EXPECT_EQ(1, cut.exitStatus) << cut.lastLine;
    EXPECT_FALSE(cut.stored);
    EXPECT_FALSE(cut.claimedSuccess) << cut.out;
    ASSERT_FALSE(bench.Card().Powered());
    EXPECT_EQ(1u, bench.Card().State().powerCuts);
    const cardsim::CardMemories kept = bench.Card().Memories();
    bench.MakeReady();
    c.check(kept, bench.Card(), bench.World());
    const faults::Outcome again = RunOn(bench.World(), t, faults::RunFault());
    EXPECT_EQ(0, again.exitStatus) << again.failureLine;
    EXPECT_TRUE(again.stored);
    const cardsim::CardMemories now = bench.Card().Memories();
    EXPECT_FALSE(now.fpgaIncomplete || now.vxpIncomplete1 || now.vxpIncomplete5 || now.edidIncomplete);
  }
}

TEST(PowerCut, CardThatStaysOffAnswersNothingAndTheBridgeStillWorks) {
  faults::Transfer t = faults::FpgaTransfer();
  cardsim::CardConfig first = t.config;
  first.power.cutAt = cardsim::Ms(100);
  Bench bench(t.config, first);
  const faults::Outcome o = RunOn(bench.World(), t, faults::RunFault());
  EXPECT_EQ(1, o.exitStatus);
  // The bridge lives on the USB's power: the start-up finds it, then no card answers.
  EXPECT_NE(std::string::npos, o.out.find("\nUsb device : CP2102."));
  EXPECT_EQ(0u, bench.Card().State().link.cardBytes);
  EXPECT_EQ("off", bench.Card().Running());
}

TEST(PowerCut, PowerBackAfterAWhileStartsFromMemoriesWithinTheSameRun) {
  faults::Transfer t = faults::FpgaTransfer();
  cardsim::CardConfig first = t.config;
  MidHostByte(first.power, faults::MeasureWindow(t));
  first.power.offFor = cardsim::Ms(2000);
  Bench bench(t.config, first);
  const faults::Outcome o = RunOn(bench.World(), t, faults::RunFault());
  EXPECT_EQ(1, o.exitStatus);
  EXPECT_TRUE(bench.Card().Powered());
  EXPECT_EQ("firmware", bench.Card().Running());
  EXPECT_TRUE(bench.Card().State().fpga.incomplete);
  EXPECT_EQ("#FPGAVERS ----\r", Ask(bench.Card(), bench.World(), "#FPGAVERS\r"));
}

// The same card through several runs: a cut, then runs on what it kept.
TEST(PowerCut, OneCardAcrossSeveralRuns) {
  const faults::Transfer t = faults::DeviceTransfer(1);
  const faults::Window w = faults::MeasureWindow(t);
  cardsim::CardConfig first = t.config;
  first.power.cutAtHostByte = w.hostFrom + (w.hostTo - w.hostFrom) / 4;
  Bench bench(t.config, first);
  EXPECT_EQ(1, RunOn(bench.World(), t, faults::RunFault()).exitStatus);
  EXPECT_FALSE(bench.Card().Powered());
  bench.MakeReady();
  const faults::Outcome second = RunOn(bench.World(), t, faults::RunFault());
  EXPECT_EQ(0, second.exitStatus) << second.failureLine;
  EXPECT_TRUE(second.stored);
  EXPECT_FALSE(bench.Card().State().vxp.incomplete1);
  EXPECT_EQ("#VERSION 2.05 1.10 1.10\r", Ask(bench.Card(), bench.World(), "#VERSION\n\r"));
  // A third run on the same card: nothing left over from the first two gets in its way.
  const faults::Outcome third = RunOn(bench.World(), t, faults::RunFault());
  EXPECT_EQ(0, third.exitStatus) << third.failureLine;
  EXPECT_TRUE(third.stored);
}

// The port goes away at a chosen byte, the card powered on or cut at the same byte: the
// run ends with the lost line, and once the cable is back one clean run recovers.
TEST(PortLoss, AtAChosenByteWithTheCardPoweredOrNot) {
  for (bool powered : {true, false}) {
    for (const faults::Transfer& t : {faults::FpgaTransfer(), faults::DeviceTransfer(5)}) {
      SCOPED_TRACE(t.name + (powered ? ", card powered" : ", power cut too"));
      const faults::Window w = faults::MeasureWindow(t);
      cardsim::CardConfig first = t.config;
      first.power.lossAtCardByte = (w.cardFrom + w.cardTo) / 2;
      if (!powered) first.power.cutAtCardByte = first.power.lossAtCardByte;
      Bench bench(t.config, first);
      const faults::Outcome o = RunOn(bench.World(), t, faults::RunFault());
      EXPECT_EQ(1, o.exitStatus);
      EXPECT_NE(std::string::npos, o.out.find(std::string(kLost) + "\nCom port closed.\n")) << o.lastLine;
      EXPECT_EQ(std::string::npos, o.out.find("\nReset Device.\n"));
      EXPECT_FALSE(o.stored);
      EXPECT_TRUE(bench.Card().PortLost());
      EXPECT_EQ(powered, bench.Card().Powered());
      EXPECT_EQ(0u, bench.World().PortsOpen());
      bench.MakeReady();
      const faults::Outcome again = RunOn(bench.World(), t, faults::RunFault());
      EXPECT_EQ(0, again.exitStatus) << again.failureLine;
      EXPECT_TRUE(again.stored);
    }
  }
}

}  // namespace
