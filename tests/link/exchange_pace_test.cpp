// A handshake costs its wire time and the card's latency, not a read time-out:
// answers shorter than the piece a reader asks for must end the read at once.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cardsim/card.h"
#include "link/lserie.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "vxp/viper_pgm.h"

namespace {

struct Rig {
  Rig() : viper(&port) {
    port.Open8N1("COM7", 115200);
    port.SetTimeout(100);
  }
  double ElapsedMs(cardsim::Micros since) {
    return static_cast<double>(world.Clock().NowUs() - since) / 1000.0;
  }
  cardsim::Micros Now() { return world.Clock().NowUs(); }

  SimWorld world;
  CaptureConsole console;
  LSerie port;
  ViperPgm viper;
};

}  // namespace

TEST(ExchangePace, IspAnswersEndTheirReadWithTheirCarriageReturn) {
  // Status queries answer with frames of several lengths, none a multiple of
  // the five-byte piece for all of them.
  struct Case {
    uint16_t command;
    uint16_t p1, p2;
    int words;
  } cases[] = {{kGetDeviceName, 0, 0, 2},
               {kGetDeviceStatus, 0, 0, 2},
               {kGetCalibration, 0x005E, 0x0B06, 3},
               {kGetCalibration, 0x007C, 0x0005, 3}};
  for (const Case& c : cases) {
    Rig rig;
    uint16_t message[ViperPgm::kMaxWords] = {c.command, c.p1, c.p2};
    uint16_t answer[ViperPgm::kMaxWords] = {};
    const cardsim::Micros start = rig.Now();
    EXPECT_EQ(1, rig.viper.SendISP(message, answer, 0)) << std::hex << c.command;
    // Under 80 bytes both ways at 115200 baud and 0.5 ms of latency: about 8 ms.
    EXPECT_LT(rig.ElapsedMs(start), 12.0) << std::hex << c.command;
    EXPECT_EQ("", rig.console.out);
  }
}

TEST(ExchangePace, MicroAcknowledgementEndsItsRead) {
  for (const char* command : {"=MP\r", "=MR\r", "=MA\r", "=ME\r"}) {
    Rig rig;
    const cardsim::Micros start = rig.Now();
    EXPECT_EQ(1, rig.viper.SendMicro(command, 4)) << command;
    // The drain that finds the link silent takes its 100 ms; the exchange about 1 ms.
    EXPECT_LT(rig.ElapsedMs(start), 105.0) << command;
    EXPECT_GE(rig.ElapsedMs(start), 100.0) << command;
    EXPECT_EQ("", rig.console.out);
  }
}
