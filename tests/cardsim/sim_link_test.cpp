// LSerie over the in-process card: the port contract on the virtual clock.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/delay.h"
#include "core/tick.h"
#include "link/bridge.h"
#include "link/lserie.h"
#include "tests/support/sim_world.h"

namespace {

const std::string kProbe = "#DEVTYPE\n\r";
const std::string kModel = "#DEVTYPE HDMITO3GSDI\n";

std::string ReadText(LSerie& port, uint32_t count) {
  char buf[512] = {};
  const int32_t n = port.Read(count, buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int32_t WriteText(LSerie& port, const std::string& text) {
  return port.Write(static_cast<uint32_t>(text.size()), text.data(), 1);
}

TEST(SimLink, ProbeIsAnsweredWithTheModelAnswer) {
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(100));
  EXPECT_EQ(WriteText(port, kProbe), 10);
  Delay(200);
  EXPECT_EQ(ReadText(port, 50), kModel);
  EXPECT_EQ(world.Card().State().firmware.commands, std::vector<std::string>{"#DEVTYPE\n"});
}

TEST(SimLink, OnlyTheWorldsPortOpensAndOnlyOnce) {
  SimWorld world(cardsim::CardConfig(), "COM12");
  LSerie other;
  EXPECT_FALSE(other.Open8N1("COM7", 115200));
  EXPECT_FALSE(other.IsOpen());
  LSerie port;
  EXPECT_TRUE(port.Open8N1("COM12", 115200));
  LSerie second;
  EXPECT_FALSE(second.Open8N1("COM12", 115200));
  port.Close();
  EXPECT_TRUE(second.Open8N1("COM12", 115200));
  EXPECT_EQ(world.OpenCount(), 2u);
}

TEST(SimLink, ReadOfNothingReturnsZeroAfterItsTimeOut) {
  for (uint32_t ms : {100u, 50u, 7u}) {
    SimWorld world;
    LSerie port;
    ASSERT_TRUE(port.Open8N1("COM7", 115200));
    ASSERT_TRUE(port.SetTimeout(ms));
    const uint32_t start = GetTick();
    EXPECT_EQ(ReadText(port, 50), "");
    EXPECT_EQ(GetTick() - start, ms) << ms;
  }
}

TEST(SimLink, PartialReadReturnsWhatCameAtTheTimeOut) {
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  WriteText(port, "#FPGAVERS\r");
  const uint32_t start = GetTick();
  char buf[50] = {};
  EXPECT_EQ(port.Read(50, buf, 0), 15);
  EXPECT_EQ(std::string(buf, 15), "#FPGAVERS 1.02\r");
  EXPECT_EQ(GetTick() - start, 100u);
}

TEST(SimLink, ReadReturnsAsSoonAsTheCountIsIn) {
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  WriteText(port, "#FPGAVERS\r");
  const cardsim::Micros start = world.Clock().NowUs();
  EXPECT_EQ(ReadText(port, 5), "#FPGA");
  // 10 bytes out (868.06 us), the latency, 5 bytes back (434.03 us).
  EXPECT_EQ(world.Clock().NowUs() - start, 869u + 500u + 435u);
  EXPECT_EQ(ReadText(port, 10), "VERS 1.02\r");
}

TEST(SimLink, ReadWithAllFlagCollectsAcrossCalls) {
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(1));
  WriteText(port, "#FPGAVERS\r");
  char buf[20] = {};
  EXPECT_EQ(port.Read(15, buf, 1), 15);
  EXPECT_EQ(std::string(buf, 15), "#FPGAVERS 1.02\r");
}

TEST(SimLink, UnlimitedTimeOutWaitsForTheCountButNeverHangs) {
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(0));
  cardsim::CardState& s = world.Card().MutableState();
  s.config.wire.answerLatency = cardsim::Ms(30000);  // far beyond any read time-out in use
  WriteText(port, "#FPGAVERS\r");
  EXPECT_EQ(ReadText(port, 15), "#FPGAVERS 1.02\r");
  EXPECT_GE(GetTick(), 30000u);
  const uint32_t start = GetTick();
  EXPECT_EQ(ReadText(port, 1), "");
  EXPECT_EQ(GetTick() - start, SimWorld::kUnlimitedReadCapMs);
}

TEST(SimLink, BytesAtAnotherRateAreLostBothWays) {
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetBaudRate(9600));
  EXPECT_EQ(world.HostBaud(), 9600u);
  WriteText(port, kProbe);
  EXPECT_EQ(ReadText(port, 50), "");
  EXPECT_TRUE(world.Card().State().firmware.commands.empty());
  // The card hears at 115200 and answers, but the host listens at 9600 again.
  ASSERT_TRUE(port.SetBaudRate(115200));
  WriteText(port, kProbe);
  ASSERT_TRUE(port.SetBaudRate(9600));
  EXPECT_EQ(ReadText(port, 50), "");
  ASSERT_TRUE(port.SetBaudRate(115200));
  EXPECT_EQ(ReadText(port, 50), "");
  EXPECT_EQ(world.Card().State().link.lostToHost, kModel.size());
}

TEST(SimLink, BridgeCallsReachTheCard) {
  cardsim::CardConfig config;
  config.wire.partNumber = 3;
  SimWorld world(config);
  LSerie port;
  uint8_t pn = 0;
  EXPECT_NE(BridgePartNumber(port, &pn), 0);  // no port open
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  EXPECT_EQ(BridgePartNumber(port, &pn), 0);
  EXPECT_EQ(pn, 3);
  Delay(1234);
  EXPECT_EQ(BridgeWriteLatch(port, 3, 3), 0);
  ASSERT_EQ(world.Card().State().gpio.size(), 1u);
  EXPECT_EQ(world.Card().State().gpio[0].at, cardsim::Ms(1234));
  EXPECT_EQ(world.Card().State().gpio[0].mask, 3);
  EXPECT_EQ(world.Card().State().gpio[0].latch, 3);
}

TEST(SimLink, FailingBridgeFailsBothCalls) {
  cardsim::CardConfig config;
  config.wire.bridgeFails = true;
  SimWorld world(config);
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  uint8_t pn = 0;
  EXPECT_NE(BridgePartNumber(port, &pn), 0);
  EXPECT_NE(BridgeWriteLatch(port, 3, 3), 0);
  EXPECT_TRUE(world.Card().State().gpio.empty());
}

TEST(SimLink, LongWaitsTakeNoRealTime) {
  const auto start = std::chrono::steady_clock::now();
  SimWorld world;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  for (int i = 0; i < 10; ++i) {
    Delay(5000);
    Delay(10000);
    Delay(20000);
    ReadText(port, 50);
  }
  EXPECT_EQ(GetTick(), 351000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(SimLink, TickBaseMakesTheCounterWrap) {
  SimWorld world(cardsim::CardConfig(), "COM7", 0xFFFFFF00u);
  EXPECT_EQ(GetTick(), 0xFFFFFF00u);
  Delay(300);
  EXPECT_EQ(GetTick(), 44u);
}

TEST(SimLink, WorldRestoresClockAndOpenerAndOrphanedPortsFail) {
  TickSource* before = SetTickSource(nullptr);
  SetTickSource(before);
  LSerie port;
  {
    SimWorld world;
    ASSERT_TRUE(port.Open8N1("COM7", 115200));
  }
  EXPECT_EQ(SetTickSource(nullptr), before);
  char buf[4];
  EXPECT_EQ(port.Read(4, buf, 0), -1);
  EXPECT_EQ(port.Write(1, "x", 1), -1);
  EXPECT_FALSE(port.SetBaudRate(9600));
}

}  // namespace
