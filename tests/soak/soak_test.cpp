// Many whole updates in a row, each on a fresh card with random low-rate wire faults
// (seeded, so every run can be repeated): no crash, no run without an end, and exit 0
// only when every component the card holds equals its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/faults/transfers.h"

namespace {

using faults::Bytes;

struct Images {
  Bytes micro = PatternBytes(1024 + 512, 61);
  Bytes device1 = PatternBytes(1024, 62);
  Bytes device5 = PatternBytes(1000, 63);
  Bytes fpga = PatternBytes(1500, 64);
  Bytes edid = PatternBytes(256, 65);
};

faults::Transfer FullUpdate(const Images& im) {
  faults::Transfer t;
  t.name = "full update";
  t.files = {{"m.mot", faults::ToBytes(MotText(im.micro))},
             {"uGen7144.cde", PatternBytes(4, 11)},
             {"Genm7144.cde", PatternBytes(300, 12)},
             {"Genw7144.cde", PatternBytes(200, 13)},
             {"d1.bin", im.device1},
             {"d5.bin", im.device5},
             {"FDriver.bin", PatternBytes(0x2000 + 100, 7)},
             {"SFDriver.bin", PatternBytes(0x2000, 8)},
             {"f.bin", im.fpga},
             {"e.bin", im.edid}};
  t.ini = faults::Ini("device1=1\r\ndevice5=1\r\nFPGA=1\r\nMicro=1\r\nEDID=1\r\n",
                      "device1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\nEDID=e.bin\r\n");
  t.stored = [im](const cardsim::CardState& s) {
    return faults::FlashHolds(s.bootrom, im.micro) && s.vxp.flash1 == im.device1 && s.vxp.flash5 == im.device5 &&
           s.fpga.complete && s.fpga.bitstream == im.fpga && s.edid.edid == im.edid;
  };
  return t;
}

uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

TEST(Soak, ConsecutiveFullUpdatesUnderRandomFaultsAreHonest) {
  const Images images;
  const faults::Transfer update = FullUpdate(images);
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
    SCOPED_TRACE("run " + std::to_string(i) + " seed " + std::to_string(seed) + " rate " + std::to_string(rate));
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
