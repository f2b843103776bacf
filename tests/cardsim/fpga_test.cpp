// The card's side of the bitstream transfer, driven byte by byte.
#include <gtest/gtest.h>

#include <numeric>

#include "cardsim/fpga_sim.h"
#include "tests/cardsim/fake_card.h"
#include "tests/support/work_dir.h"

namespace {

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to) {
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}

// The sum the host owes after `bytes`, added to what the block had so far.
uint16_t AddUp(uint16_t sum, const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) sum = static_cast<uint16_t>(sum + b);
  return sum;
}

void FeedSum(FakeCard& card, uint16_t sum) {
  card.Feed(static_cast<uint8_t>(sum >> 8));
  card.Feed(static_cast<uint8_t>(sum & 0xFF));
}

void Start(FakeCard& card, uint32_t size) { card.mode = cardsim::MakeFpgaMode(card, size); }

struct SizeCase {
  uint32_t size;
  uint32_t blockSize;
  std::string verdicts;  // what the card answers a clean transfer with, CRs between blocks
};

class CardFpgaSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(CardFpgaSizes, StoresCleanTransfer) {
  const SizeCase& c = GetParam();
  FakeCard card;
  card.state.config.fpga.blockSize = c.blockSize;
  const std::vector<uint8_t> data = PatternBytes(c.size, 3);
  Start(card, c.size);
  std::string answers = card.TakeSent();
  EXPECT_EQ(answers, "A" + std::to_string(c.blockSize) + "S");
  answers.clear();
  for (size_t block = 0; block < c.size; block += c.blockSize) {
    const size_t blockEnd = std::min<size_t>(block + c.blockSize, c.size);
    uint16_t sum = 0;
    for (size_t g = block; g < blockEnd; g += 32) {
      const auto group = Slice(data, g, std::min<size_t>(g + 32, blockEnd));
      card.Feed(group);
      sum = AddUp(sum, group);
      FeedSum(card, sum);
    }
    EXPECT_EQ(card.firmwareEntries, 0);
    card.Feed(13);
    answers += card.TakeSent() + "|";
  }
  EXPECT_EQ(answers, c.verdicts);
  EXPECT_EQ(card.state.fpga.bitstream, data);
  EXPECT_TRUE(card.state.fpga.complete);
  EXPECT_EQ(card.state.fpga.announced, c.size);
  EXPECT_EQ(card.firmwareEntries, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardFpgaSizes,
    ::testing::Values(SizeCase{1, 1000, ".A|"}, SizeCase{64, 1000, "..A|"}, SizeCase{40, 1000, "..A|"},
                      SizeCase{70, 40, "..A|.A|"},
                      SizeCase{2000, 1000, std::string(32, '.') + "A|" + std::string(32, '.') + "A|"}));

TEST(CardFpga, WrongSumIsRefusedAndRunningSumAcceptsResend) {
  FakeCard card;
  const auto data = PatternBytes(64, 5);
  Start(card, 64);
  card.TakeSent();
  const auto first = Slice(data, 0, 32);
  const auto second = Slice(data, 32, 64);
  card.Feed(first);
  FeedSum(card, AddUp(0, first));
  card.Feed(second);
  FeedSum(card, static_cast<uint16_t>(AddUp(AddUp(0, first), second) + 1));
  EXPECT_EQ(card.TakeSent(), ".!");
  EXPECT_EQ(card.state.fpga.bitstream, first);
  // The sum runs on over the refused bytes: all 96 bytes written in this block.
  card.Feed(second);
  FeedSum(card, AddUp(AddUp(AddUp(0, first), second), second));
  EXPECT_EQ(card.TakeSent(), ".A");
  card.Feed(13);
  EXPECT_EQ(card.state.fpga.bitstream, data);
  EXPECT_EQ(card.state.fpga.received.size(), 96u);
}

TEST(CardFpga, ResendWithSumRestartedIsRefused) {
  FakeCard card;
  const auto data = PatternBytes(40, 6);
  Start(card, 40);
  card.TakeSent();
  card.Feed(Slice(data, 0, 32));
  FeedSum(card, AddUp(0, Slice(data, 0, 32)));
  card.Feed(Slice(data, 32, 40));
  FeedSum(card, 0);
  card.Feed(Slice(data, 32, 40));
  FeedSum(card, AddUp(AddUp(0, Slice(data, 0, 32)), Slice(data, 32, 40)));
  EXPECT_EQ(card.TakeSent(), ".!!");
  EXPECT_FALSE(card.state.fpga.complete);
}

TEST(CardFpga, RefusesChosenGroupThoughItsSumMatches) {
  FakeCard card;
  card.state.config.fpga.refuseGroup = 1;
  card.state.config.fpga.refuseGroupTimes = 2;
  const auto data = PatternBytes(40, 7);
  Start(card, 40);
  card.TakeSent();
  uint16_t sum = AddUp(0, Slice(data, 0, 32));
  card.Feed(Slice(data, 0, 32));
  FeedSum(card, sum);
  for (int i = 0; i < 3; ++i) {
    sum = AddUp(sum, Slice(data, 32, 40));
    card.Feed(Slice(data, 32, 40));
    FeedSum(card, sum);
  }
  EXPECT_EQ(card.TakeSent(), ".!!.A");
  card.Feed(13);
  EXPECT_EQ(card.state.fpga.bitstream, data);
  EXPECT_EQ(card.state.fpga.verdicts, ".!!.");
}

TEST(CardFpga, RefusedBlockAnswersNAndKeepsEarlierBlocks) {
  FakeCard card;
  card.state.config.fpga.blockSize = 40;
  card.state.config.fpga.refuseBlock = 1;
  card.state.config.fpga.refuseBlockGroup = 1;
  const auto data = PatternBytes(100, 8);
  Start(card, 100);
  card.TakeSent();
  card.Feed(Slice(data, 0, 32));
  FeedSum(card, AddUp(0, Slice(data, 0, 32)));
  card.Feed(Slice(data, 32, 40));
  FeedSum(card, AddUp(0, Slice(data, 0, 40)));
  card.Feed(13);
  card.Feed(Slice(data, 40, 72));
  FeedSum(card, AddUp(0, Slice(data, 40, 72)));
  card.Feed(Slice(data, 72, 80));
  FeedSum(card, AddUp(0, Slice(data, 40, 80)));
  EXPECT_EQ(card.TakeSent(), "..A.N");
  EXPECT_EQ(card.firmwareEntries, 1);
  EXPECT_EQ(card.state.fpga.bitstream, Slice(data, 0, 72));
  EXPECT_FALSE(card.state.fpga.complete);
}

TEST(CardFpga, LateBlockEndAndOtherByteBeforeCr) {
  FakeCard card;
  card.state.config.fpga.lateEnd = cardsim::Ms(3000);
  const auto data = PatternBytes(5, 9);
  Start(card, 5);
  card.TakeSent();
  card.Feed(data);
  FeedSum(card, AddUp(0, data));
  ASSERT_EQ(card.delays.size(), 1u);
  EXPECT_EQ(card.sent.substr(card.delays[0].first), "A");
  EXPECT_EQ(card.delays[0].second, cardsim::Ms(3000));
  EXPECT_EQ(card.TakeSent(), ".A");
  card.Feed('x');
  EXPECT_EQ(card.firmwareEntries, 0);
  card.Feed(13);
  EXPECT_EQ(card.firmwareEntries, 1);
  EXPECT_EQ(card.state.fpga.carriageReturns, 1u);
}

TEST(CardFpga, FallsSilentAfterChosenGroups) {
  FakeCard card;
  card.state.config.fpga.silentAfterGroups = 1;
  const auto data = PatternBytes(64, 10);
  Start(card, 64);
  card.TakeSent();
  card.Feed(Slice(data, 0, 32));
  FeedSum(card, AddUp(0, Slice(data, 0, 32)));
  card.Feed(Slice(data, 32, 64));
  FeedSum(card, AddUp(0, data));
  EXPECT_EQ(card.TakeSent(), ".");
}

struct AnswerCase {
  const char* name;
  cardsim::FpgaConfig config;
  std::string sent;
  bool dropped;
};

cardsim::FpgaConfig With(void (*edit)(cardsim::FpgaConfig&)) {
  cardsim::FpgaConfig c;
  edit(c);
  return c;
}

class CardFpgaAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CardFpgaAnswers, AnswersFlashCommand) {
  FakeCard card;
  card.state.config.fpga = GetParam().config;
  card.state.config.fpga.idle = 0;
  Start(card, 10);
  EXPECT_EQ(card.TakeSent(), GetParam().sent);
  EXPECT_EQ(card.firmwareEntries, 0);  // never from inside the constructor
  card.RunTimers();
  EXPECT_EQ(card.firmwareEntries, GetParam().dropped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardFpgaAnswers,
    ::testing::Values(
        AnswerCase{"Default", {}, "A1000S", false},
        AnswerCase{"Prefix", With([](cardsim::FpgaConfig& c) { c.answerPrefix = "xy\r"; }), "xy\rA1000S",
                   false},
        AnswerCase{"Small", With([](cardsim::FpgaConfig& c) { c.blockSize = 7; }), "A7S", false},
        AnswerCase{"Zero", With([](cardsim::FpgaConfig& c) { c.blockSize = 0; }), "A0S", true},
        AnswerCase{"Large", With([](cardsim::FpgaConfig& c) { c.blockSize = 2000; }), "A2000S", true},
        AnswerCase{"NoDigits", With([](cardsim::FpgaConfig& c) { c.answer = "AS"; }), "AS", true},
        AnswerCase{"OwnText", With([](cardsim::FpgaConfig& c) { c.answer = "A0002S"; }), "A0002S", false},
        AnswerCase{"OwnTextLetter", With([](cardsim::FpgaConfig& c) { c.answer = "A2xS"; }), "A2xS", true},
        AnswerCase{"Silent", With([](cardsim::FpgaConfig& c) { c.silent = true; }), "", true}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(CardFpgaIdle, HostThatGoesQuietFindsFirmwareAgain) {
  FakeCard card;
  Start(card, 64);
  card.TakeSent();
  card.Feed(PatternBytes(10, 1));
  card.RunTimers();
  EXPECT_EQ(card.firmwareEntries, 1);
  card.Feed(PatternBytes(24, 1));
  card.Feed({0, 0});
  EXPECT_EQ(card.TakeSent(), "");  // the dropped transfer answers nothing more
  card.RunTimers();
  EXPECT_EQ(card.firmwareEntries, 1);
}

TEST(CardFpgaIdle, QuietTimeCountsFromTheLastByte) {
  FakeCard card;
  const cardsim::FpgaConfig& c = card.state.config.fpga;
  const cardsim::Micros quiet = c.idle + c.lateEnd;
  Start(card, 64);
  for (uint8_t b : PatternBytes(10, 1)) {
    card.RunUntil(card.now + quiet / 2 + 1);
    card.Feed(b);
  }
  const cardsim::Micros last = card.now;
  card.RunUntil(last + quiet - 1);
  EXPECT_EQ(card.firmwareEntries, 0);
  card.RunUntil(last + quiet);
  EXPECT_EQ(card.firmwareEntries, 1);
}

TEST(CardFpgaIdle, FinishedOrUnlimitedTransferIsLeftAlone) {
  for (const cardsim::Micros idle : {cardsim::Ms(5000), cardsim::Micros(0)}) {
    FakeCard card;
    card.state.config.fpga.idle = idle;
    const auto data = PatternBytes(5, 2);
    Start(card, 5);
    card.Feed(data);
    FeedSum(card, AddUp(0, data));
    if (idle != 0) card.Feed(13);
    const int entries = card.firmwareEntries;
    card.RunTimers();
    EXPECT_EQ(card.firmwareEntries, entries) << idle;
    EXPECT_EQ(card.state.fpga.bitstream, data);
  }
}

struct OptionCase {
  std::string key;
  std::string value;
  bool known;
};

class CardFpgaOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CardFpgaOptions, Parses) {
  cardsim::FpgaConfig c;
  EXPECT_EQ(cardsim::ParseFpgaOption(GetParam().key, GetParam().value, c), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardFpgaOptions,
    ::testing::Values(OptionCase{"fpga-block-size", "500", true}, OptionCase{"fpga-block-size", "5x", false},
                      OptionCase{"fpga-block-size", "", false}, OptionCase{"fpga-block-size", "-3", false},
                      OptionCase{"fpga-refuse-group", "-1", true}, OptionCase{"fpga-silent", "", true},
                      OptionCase{"fpga-silent", "maybe", false}, OptionCase{"fpga-answer", "", false},
                      OptionCase{"fpga-block-end", "AB", false}, OptionCase{"edid-silent", "", false},
                      OptionCase{"fpga-late-end-ms", "250", true}, OptionCase{"fpga-idle-ms", "0", true},
                      OptionCase{"fpga-idle-ms", "x", false}));

TEST(CardFpga, OptionValuesLand) {
  cardsim::FpgaConfig c;
  ASSERT_TRUE(cardsim::ParseFpgaOption("fpga-block-size", "500", c));
  ASSERT_TRUE(cardsim::ParseFpgaOption("fpga-refuse-block", "2", c));
  ASSERT_TRUE(cardsim::ParseFpgaOption("fpga-late-end-ms", "250", c));
  ASSERT_TRUE(cardsim::ParseFpgaOption("fpga-answer-prefix", "zz", c));
  ASSERT_TRUE(cardsim::ParseFpgaOption("fpga-block-end", "Q", c));
  EXPECT_EQ(c.blockSize, 500u);
  EXPECT_EQ(c.refuseBlock, 2);
  EXPECT_EQ(c.lateEnd, cardsim::Ms(250));
  EXPECT_EQ(c.answerPrefix, "zz");
  EXPECT_EQ(c.blockEnd, 'Q');
}

TEST(CardFpga, ReportCarriesBitstreamHex) {
  cardsim::FpgaStore s;
  s.announced = 3;
  s.bitstream = {0x00, 0xAB, 0x7F};
  s.sums = {1, 300};
  s.verdicts = ".!";
  s.complete = true;
  EXPECT_EQ(cardsim::FpgaReportJson(s),
            "{\"announced\":3,\"complete\":true,\"blocks_accepted\":0,\"carriage_returns\":0,"
            "\"verdicts\":\".!\",\"sums\":[1,300],\"received_size\":0,\"bitstream_size\":3,"
            "\"bitstream\":\"00ab7f\"}");
}

}  // namespace
