// The simulated card's ISP and "=M" side, driven directly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/card_state.h"
#include "cardsim/mode.h"
#include "cardsim/vxp_sim.h"

namespace {

class FakeContext : public cardsim::CardContext {
public:
  cardsim::Micros Now() const override { return 0; }
  void Send(const uint8_t* bytes, size_t n, cardsim::Micros extraDelay = 0) override {
    sent.insert(sent.end(), bytes, bytes + n);
    delays.push_back(extraDelay);
  }
  using cardsim::CardContext::Send;
  void SetBaud(uint32_t) override {}
  uint32_t Baud() const override { return 115200; }
  void After(cardsim::Micros, std::function<void()> fn) override { fn(); }
  cardsim::CardState& State() override { return state; }
  void EnterMode(std::unique_ptr<cardsim::Mode>) override {}
  void EnterFirmware() override {}
  void EnterBootRom() override {}
  void Log(const std::string& event) override { state.log.push_back(event); }

  cardsim::CardState state;
  std::vector<uint8_t> sent;
  std::vector<cardsim::Micros> delays;
};

// Test-side framing, written here from the byte rule so that neither side's codec is trusted.
std::vector<uint8_t> Body(std::vector<uint16_t> words) {
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  words.push_back(static_cast<uint16_t>(0x10000 - sum));
  std::vector<uint8_t> body;
  for (uint16_t w : words) {
    for (uint8_t b : {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}) {
      const uint8_t c = static_cast<uint8_t>(b + 42);
      if (c == 0 || c == 9 || c == 10 || c == 13 || c == 0x3D) {
        body.push_back(0x3D);
        body.push_back(static_cast<uint8_t>(c + 64));
      } else {
        body.push_back(c);
      }
    }
  }
  return body;
}

std::vector<uint16_t> AnswerWords(const std::vector<uint8_t>& sent) {
  EXPECT_GE(sent.size(), 3u);
  EXPECT_EQ(sent[0], '=');
  EXPECT_EQ(sent[1], 'G');
  EXPECT_EQ(sent.back(), '\r');
  std::vector<uint8_t> bytes;
  for (size_t i = 2; i + 1 < sent.size(); ++i) {
    uint8_t b = sent[i];
    if (b == 0x3D) b = static_cast<uint8_t>(sent[++i] - 64);
    bytes.push_back(static_cast<uint8_t>(b - 42));
  }
  std::vector<uint16_t> words;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    words.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  EXPECT_EQ(sum, 0) << "answer checksum";
  EXPECT_EQ(words.size(), static_cast<size_t>((words[0] >> 12) + 3));
  return words;
}

std::vector<uint16_t> Ask(FakeContext& card, const std::vector<uint16_t>& words) {
  card.sent.clear();
  cardsim::HandleIspFrame(card, Body(words));
  if (card.sent.empty()) return {};
  return AnswerWords(card.sent);
}

std::vector<uint16_t> SetMode(uint16_t op, uint16_t device, uint32_t start, uint32_t length) {
  return {0x5502,
          op,
          device,
          static_cast<uint16_t>(start),
          static_cast<uint16_t>(start >> 16),
          static_cast<uint16_t>(length),
          static_cast<uint16_t>(length >> 16)};
}

std::vector<uint16_t> Block(uint8_t first) {
  std::vector<uint16_t> w = {0xF501};
  for (int i = 0; i < 16; ++i)
    w.push_back(static_cast<uint16_t>((first + 2 * i) | ((first + 2 * i + 1) << 8)));
  return w;
}

bool Accepted(const std::vector<uint16_t>& answer, uint16_t command) {
  return !answer.empty() && (answer[0] & 0x0FFF) != 0x002 && answer[0] != command;
}

void StartDriver(FakeContext& card) {
  ASSERT_TRUE(Accepted(Ask(card, {0x3802, 0x0080, 0x0000, 0x3300, 0x0000}), 0x3802));
}

TEST(CardIsp, WritesLandAtTheSelectedOffsetAndOnlyLengthCounts) {
  FakeContext card;
  StartDriver(card);
  ASSERT_TRUE(Accepted(Ask(card, SetMode(0x0100, 5, 256, 40)), 0x5502));
  EXPECT_TRUE(Accepted(Ask(card, Block(0x00)), 0xF501));
  EXPECT_TRUE(Accepted(Ask(card, Block(0x40)), 0xF501));
  const auto& flash = card.state.vxp.flash5;
  ASSERT_EQ(flash.size(), 296u);
  for (size_t i = 0; i < 256; ++i) EXPECT_EQ(flash[i], 0xFF) << i;
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(flash[256 + i], i) << i;
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(flash[288 + i], 0x40 + i) << i;
  // The range is used up: a further block is refused.
  const auto refused = Ask(card, Block(0x80));
  ASSERT_EQ(refused.size(), 4u);
  EXPECT_EQ(refused[0] & 0x0FFF, 0x002);
  EXPECT_EQ(refused[1], 0x501);
  EXPECT_TRUE(card.state.vxp.flash1.empty());
}

TEST(CardIsp, ProgrammingNeedsTheDriverAndAKnownDevice) {
  FakeContext card;
  auto a = Ask(card, SetMode(0x0100, 1, 0, 64));
  EXPECT_EQ(a[0] & 0x0FFF, 0x002);
  EXPECT_EQ(a[1], 0x502);
  StartDriver(card);
  EXPECT_EQ(Ask(card, SetMode(0x0100, 3, 0, 64))[0] & 0x0FFF, 0x002);
  EXPECT_EQ(Ask(card, SetMode(0x0300, 1, 0, 64))[0] & 0x0FFF, 0x002);
  EXPECT_TRUE(Accepted(Ask(card, SetMode(0x0100, 1, 0, 64)), 0x5502));
  // "=MR" is a soft reset: the driver has to be started again.
  cardsim::HandleMicroCommand(card, 'R');
  EXPECT_EQ(Ask(card, SetMode(0x0100, 1, 0, 64))[0] & 0x0FFF, 0x002);
}

TEST(CardIsp, ModeStatusReportsTheSelectedDevice) {
  FakeContext card;
  EXPECT_EQ(Ask(card, {0x0632, 0x0000})[1] & 0xFF, 0);
  ASSERT_TRUE(Accepted(Ask(card, SetMode(0x0200, 5, 0, 64)), 0x5502));
  const auto status = Ask(card, {0x0632, 0x0000});
  EXPECT_TRUE(Accepted(status, 0x0632));
  EXPECT_EQ(status[1] & 0xFF, 5);
  card.state.config.vxp.statusDevice = 1;
  EXPECT_EQ(Ask(card, {0x0632, 0x0000})[1] & 0xFF, 1);
}

TEST(CardIsp, ReadBlockReadsFromTheSelectedOffset) {
  FakeContext card;
  auto& flash = card.state.vxp.flash1;
  for (int i = 0; i < 80; ++i) flash.push_back(static_cast<uint8_t>(i * 3));
  ASSERT_TRUE(Accepted(Ask(card, SetMode(0x0200, 1, 32, 48)), 0x5502));
  for (uint32_t at : {32u, 64u}) {
    const auto data = Ask(card, {0x0639, 0x0000});
    ASSERT_EQ(data.size(), 18u);
    EXPECT_EQ(data[0], 0xF73A);
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t o = at + 2 * k;
      const uint8_t lo = o < 80 ? static_cast<uint8_t>(o * 3) : 0xFF;
      const uint8_t hi = o + 1 < 80 ? static_cast<uint8_t>((o + 1) * 3) : 0xFF;
      EXPECT_EQ(data[1 + k], lo | (hi << 8)) << o;
    }
  }
  EXPECT_EQ(flash.size(), 80u) << "verify changes nothing";
}

TEST(CardIsp, DriverBytesLandAtTheirAddress) {
  FakeContext card;
  std::vector<uint16_t> w = {0x950D, 0x1000, 0x0810};
  for (int i = 0; i < 8; ++i) w.push_back(static_cast<uint16_t>(0x0100 * i + i));
  EXPECT_TRUE(Accepted(Ask(card, w), 0x950D));
  const auto& s = card.state.vxp;
  EXPECT_EQ(s.driverLow, 0x10810u);
  EXPECT_EQ(s.driverHigh, 0x10820u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(s.driver[0x10810 + 2 * i], i);
    EXPECT_EQ(s.driver[0x10810 + 2 * i + 1], i);
  }
}

TEST(CardIsp, BadFramesAreRefused) {
  FakeContext card;
  std::vector<uint8_t> body = Body({0x0632, 0x0000});
  body[2] ^= 0x01;  // checksum no longer matches
  cardsim::HandleIspFrame(card, body);
  auto a = AnswerWords(card.sent);
  EXPECT_EQ(a[0] & 0x0FFF, 0x002);
  EXPECT_EQ(a[1], 0x632);
  EXPECT_EQ(card.state.vxp.badFrames, 1u);
  // An N that disagrees with the length.
  card.sent.clear();
  cardsim::HandleIspFrame(card, Body({0x1632, 0x0000}));
  EXPECT_EQ(AnswerWords(card.sent)[0] & 0x0FFF, 0x002);
  // An unknown command.
  EXPECT_EQ(Ask(card, {0x0777, 0x0000})[1], 0x777);
}

TEST(CardIsp, StatusQueriesAnswerTheConfiguredWords) {
  FakeContext card;
  auto& c = card.state.config.vxp;
  c.name = "ABCDEFGHIJK";
  c.deviceType = 0x00AB;
  c.osdStatus = 5;
  c.configStatus = 2;
  c.memoryBits = 0x8311;
  c.osdCalibration = 0x05;
  c.videoCalibration = 0x0123;
  const auto name = Ask(card, {0x0633, 0x0000});
  ASSERT_GE(name.size(), 7u);
  EXPECT_EQ(name[1], 0x4142);
  EXPECT_EQ(name[6], 0x4B00);
  const auto status = Ask(card, {0x062F, 0x0000});
  ASSERT_GE(status.size(), 15u);
  EXPECT_EQ(status[1], 0x0502);
  EXPECT_EQ(status[2], 0x00AB);
  EXPECT_EQ(status[14], 0x8311);
  EXPECT_EQ(Ask(card, {0x161A, 0x005E, 0x0B06})[3], 0x05);
  EXPECT_EQ(Ask(card, {0x161A, 0x007C, 0x0005})[3], 0x0123);
  EXPECT_EQ(Ask(card, {0x161A, 0x0001, 0x0002})[0] & 0x0FFF, 0x002);
}

TEST(CardIsp, FaultsRefuseChosenBlocks) {
  FakeContext card;
  auto& c = card.state.config.vxp;
  c.nackOnceAt = 32;
  c.gspiTimeoutAt = 64;
  StartDriver(card);
  ASSERT_TRUE(Accepted(Ask(card, SetMode(0x0100, 1, 0, 96)), 0x5502));
  EXPECT_TRUE(Accepted(Ask(card, Block(0)), 0xF501));
  EXPECT_EQ(Ask(card, Block(0))[0] & 0x0FFF, 0x002);
  EXPECT_TRUE(Accepted(Ask(card, Block(0)), 0xF501)) << "refused once only";
  const auto gspi = Ask(card, Block(0));
  EXPECT_EQ(gspi[0] & 0x0FFF, 0x002);
  EXPECT_EQ(gspi[2], 0x1234);
  EXPECT_TRUE(Accepted(Ask(card, Block(0)), 0xF501));

  c.silentCode = 0x632;
  EXPECT_TRUE(Ask(card, {0x0632, 0x0000}).empty());
  c.silentCode = 0;
  c.silent = true;
  EXPECT_TRUE(Ask(card, {0x0633, 0x0000}).empty());
}

TEST(CardIsp, EraseDelayOnlyWhenProgrammingStarts) {
  FakeContext card;
  card.state.config.vxp.eraseDelay = cardsim::Ms(12000);
  card.state.config.vxp.answerDelay = cardsim::Ms(7);
  StartDriver(card);
  card.delays.clear();
  Ask(card, SetMode(0x0100, 5, 256, 512));
  Ask(card, SetMode(0x0100, 5, 288, 480));
  Ask(card, SetMode(0x0200, 5, 0, 512));
  EXPECT_EQ(card.delays, (std::vector<cardsim::Micros>{cardsim::Ms(12007), cardsim::Ms(7), cardsim::Ms(7)}));
}

TEST(CardMicro, AnswersAsConfigured) {
  struct Case {
    char status;
    std::string refuse, silent;
    uint8_t letter;
    std::string answer;
  } cases[] = {
      {'*', "", "", 'P', "=M*"}, {'*', "", "", 'E', "=M*"}, {'*', "A", "", 'A', "=M~"},
      {'*', "", "R", 'R', ""},   {'x', "", "", 'R', "=Mx"}, {'*', "", "", 'Z', "=M~"},
  };
  for (const auto& c : cases) {
    FakeContext card;
    card.state.config.vxp.microStatus = c.status;
    card.state.config.vxp.microRefuse = c.refuse;
    card.state.config.vxp.microSilent = c.silent;
    cardsim::HandleMicroCommand(card, c.letter);
    EXPECT_EQ(std::string(card.sent.begin(), card.sent.end()), c.answer) << c.letter;
    EXPECT_EQ(card.state.vxp.micro, std::string(1, static_cast<char>(c.letter)));
  }
}

TEST(CardVxpOptions, ParseKnownKeys) {
  cardsim::VxpConfig c;
  EXPECT_TRUE(cardsim::ParseVxpOption("vxp-name", "DEVICE NAME", c));
  EXPECT_EQ(c.name, "DEVICE NAME");
  EXPECT_TRUE(cardsim::ParseVxpOption("--vxp-type", "0x1234", c));
  EXPECT_EQ(c.deviceType, 0x1234);
  EXPECT_TRUE(cardsim::ParseVxpOption("vxp-nack-once-at", "4096", c));
  EXPECT_EQ(c.nackOnceAt, 4096);
  EXPECT_TRUE(cardsim::ParseVxpOption("vxp-corrupt-store-at", "301", c));
  EXPECT_EQ(c.corruptStoreAt, 301);
  EXPECT_TRUE(cardsim::ParseVxpOption("vxp-erase-delay-ms", "3000", c));
  EXPECT_EQ(c.eraseDelay, cardsim::Ms(3000));
  EXPECT_TRUE(cardsim::ParseVxpOption("vxp-micro-refuse", "AR", c));
  EXPECT_EQ(c.microRefuse, "AR");
  EXPECT_TRUE(cardsim::ParseVxpOption("vxp-silent", "", c));
  EXPECT_TRUE(c.silent);
  EXPECT_FALSE(cardsim::ParseVxpOption("vxp-type", "0x10000", c));
  EXPECT_FALSE(cardsim::ParseVxpOption("vxp-name", "thirteen char", c));
  EXPECT_FALSE(cardsim::ParseVxpOption("vxp-osd-status", "x", c));
  EXPECT_FALSE(cardsim::ParseVxpOption("vxp-flash5-file", "/no/such/file", c));
  EXPECT_FALSE(cardsim::ParseVxpOption("fpga-block", "32", c));
}

TEST(CardVxpReport, ShowsFlashHexAndDriver) {
  cardsim::VxpStore s;
  s.flash5 = {0xFF, 0x00, 0xAB};
  s.driver.assign(0x820, 0);
  s.driver[0x810] = 0x5A;
  s.driverLow = 0x810;
  s.driverHigh = 0x820;
  s.micro = "PR";
  const std::string json = cardsim::VxpReportJson(s);
  EXPECT_NE(json.find("\"flash5\": {\"size\": 3, \"hex\": \"ff00ab\"}"), std::string::npos) << json;
  EXPECT_NE(json.find("\"flash1\": {\"size\": 0, \"hex\": \"\"}"), std::string::npos) << json;
  EXPECT_NE(
      json.find(
          "\"driver\": {\"start\": 2064, \"length\": 16, \"hex\": \"5a000000000000000000000000000000\"}"),
      std::string::npos)
      << json;
  EXPECT_NE(json.find("\"micro\": \"PR\""), std::string::npos);
}

}  // namespace
