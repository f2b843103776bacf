// The standalone simulator's options and the card's report.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/option_table.h"
#include "cardsim/report.h"
#include "tests/cardsim/card_fixture.h"

namespace {

using cardsim::CardConfig;

struct OptionCase {
  std::string key;
  std::string value;
  bool accepted;
  std::function<bool(const CardConfig&)> holds;
};

TEST(CardOptions, KeysSetTheirFields) {
  const std::vector<OptionCase> cases = {
      {"start", "blank", true, [](const CardConfig& c) { return c.start == cardsim::MicroStart::Blank; }},
      {"start", "bootprogram", true,
       [](const CardConfig& c) { return c.start == cardsim::MicroStart::BootProgram; }},
      {"start", "bootrom", true, [](const CardConfig& c) { return c.start == cardsim::MicroStart::BootRom; }},
      {"start", "sleeping", false, nullptr},
      {"latency-us", "1500", true, [](const CardConfig& c) { return c.wire.answerLatency == 1500; }},
      {"latency-us", "-1", false, nullptr},
      {"latency-us", "", false, nullptr},
      {"no-wire-limit", "", true, [](const CardConfig& c) { return !c.wire.wireLimit; }},
      {"bridge-fails", "", true, [](const CardConfig& c) { return c.wire.bridgeFails; }},
      {"part-number", "3", true, [](const CardConfig& c) { return c.wire.partNumber == 3; }},
      {"part-number", "256", false, nullptr},
      {"seed", "42", true, [](const CardConfig& c) { return c.wire.seed == 42; }},
      {"silent-after", "0", true, [](const CardConfig& c) { return c.wire.silentAfter == 0; }},
      {"drop-to-card", "7", true, [](const CardConfig& c) { return c.wire.toCard.dropAt == 7; }},
      {"corrupt-to-host", "2", true, [](const CardConfig& c) { return c.wire.toHost.corruptAt == 2; }},
      {"duplicate-to-host", "9", true, [](const CardConfig& c) { return c.wire.toHost.duplicateAt == 9; }},
      {"drop-rate-to-host", "0.25", true, [](const CardConfig& c) { return c.wire.toHost.dropRate == 0.25; }},
      {"corrupt-rate-to-card", "1.5", false, nullptr},
      {"drop-to-nowhere", "1", false, nullptr},
      {"extra-delay-us", "3000000", true, [](const CardConfig& c) { return c.wire.extraDelay == 3000000; }},
      {"firmware-kind", "old", true,
       [](const CardConfig& c) { return c.firmware.kind == cardsim::FirmwareKind::Old; }},
      {"firmware-kind", "ignores-boot-line", true,
       [](const CardConfig& c) { return c.firmware.kind == cardsim::FirmwareKind::IgnoresBootLine; }},
      {"firmware-kind", "new", false, nullptr},
      {"model", "SDITOHDMI", true,
       [](const CardConfig& c) { return c.firmware.modelAnswer == "#DEVTYPE SDITOHDMI\r"; }},
      {"model", "TOASTER", false, nullptr},
      {"model-answer", "#DEVTYPE X\\r\\n\\x41", true,
       [](const CardConfig& c) { return c.firmware.modelAnswer == "#DEVTYPE X\r\nA"; }},
      {"model-answer", "bad\\q", false, nullptr},
      {"model-answer", "cut\\x4", false, nullptr},
      {"model-answer", "sign\\x+1", false, nullptr},
      {"no-deversion", "", true, [](const CardConfig& c) { return !c.firmware.answersDeversion; }},
      {"card-version", "5", true, [](const CardConfig& c) { return c.firmware.cardVersion == '5'; }},
      {"card-version", "12", false, nullptr},
      {"firmware-version", "2.11", true,
       [](const CardConfig& c) { return c.firmware.firmwareVersion == "2.11"; }},
      {"fpga-version", "7", true, [](const CardConfig& c) { return c.firmware.fpgaVersion == "7"; }},
      {"micro-version", "3.01", true, [](const CardConfig& c) { return c.firmware.microVersion == "3.01"; }},
      {"versions-after-write", "fpga=1.03,device5=1.20", true,
       [](const CardConfig& c) {
         return c.firmware.fpgaAfterWrite == "1.03" && c.firmware.device5AfterWrite == "1.20" &&
                c.firmware.device1AfterWrite.empty() && c.firmware.microAfterWrite.empty();
       }},
      {"versions-after-write", "micro=2.06", true,
       [](const CardConfig& c) { return c.firmware.microAfterWrite == "2.06"; }},
      {"versions-after-write", "edid=1", false, nullptr},
      {"versions-after-write", "fpga", false, nullptr},
      {"versions-after-write", "fpga=", false, nullptr},
      {"versions-after-write", "fpga=1.03,", false, nullptr},
      {"power-cut-at-host-byte", "120", true,
       [](const CardConfig& c) { return c.power.cutAtHostByte == 120; }},
      {"power-cut-at-host-byte", "0", false, nullptr},
      {"power-cut-at-card-byte", "9", true, [](const CardConfig& c) { return c.power.cutAtCardByte == 9; }},
      {"power-cut-at-ms", "2500", true,
       [](const CardConfig& c) { return c.power.cutAt == cardsim::Ms(2500); }},
      {"power-off-ms", "300", true, [](const CardConfig& c) { return c.power.offFor == cardsim::Ms(300); }},
      {"port-loss-at-host-byte", "77", true,
       [](const CardConfig& c) { return c.power.lossAtHostByte == 77; }},
      {"port-loss-at-card-byte", "3", true, [](const CardConfig& c) { return c.power.lossAtCardByte == 3; }},
      {"port-loss-at-ms", "x", false, nullptr},
      {"edid-page-us", "5000", true, [](const CardConfig& c) { return c.edid.pageTime == 5000; }},
      {"no-such-option", "1", false, nullptr},
  };
  for (const OptionCase& c : cases) {
    CardConfig config;
    EXPECT_EQ(cardsim::ParseCardOption(c.key, c.value, config), c.accepted) << c.key << "=" << c.value;
    if (c.holds) {
      EXPECT_TRUE(c.holds(config)) << c.key << "=" << c.value;
    }
  }
}

// The table is what the parsers accept: each card option takes its sample value, and a
// key one letter longer than it is refused.
TEST(OptionTable, EveryCardOptionTakesItsSample) {
  std::ofstream("cardsim-sample.bin", std::ios::binary) << "\x12\x34";
  size_t card = 0;
  for (const cardsim::OptionEntry& e : cardsim::OptionTable()) {
    CardConfig config;
    const bool isCard = e.part != cardsim::OptionPart::Process;
    EXPECT_EQ(cardsim::ParseCardOption(e.key, e.sample, config), isCard) << e.key << "=" << e.sample;
    EXPECT_FALSE(cardsim::ParseCardOption(std::string(e.key) + "x", e.sample, config)) << e.key;
    card += isCard;
  }
  std::remove("cardsim-sample.bin");
  EXPECT_GT(card, 100u);
}

// "--help" has one line per option of the table, each with its value's form and default.
TEST(OptionTable, HelpListsEachOptionWithItsDefault) {
  std::istringstream help(cardsim::OptionHelp());
  std::string line;
  std::getline(help, line);
  EXPECT_EQ(line.rfind("usage: cardsim ", 0), 0u) << line;
  for (const cardsim::OptionEntry& e : cardsim::OptionTable()) {
    ASSERT_TRUE(std::getline(help, line)) << e.key;
    const std::string head =
        std::string("  --") + e.key + (*e.value ? std::string("=") + e.value : "") + ": ";
    const std::string tail = std::string(" (default: ") + e.byDefault + ")";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    ASSERT_GT(line.size(), head.size() + tail.size()) << line;
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
  }
  EXPECT_FALSE(std::getline(help, line)) << line;
}

TEST(CardReport, ShowsCommandsGpioAndWhatRuns) {
  CardDriver d;
  d.Ask("#DEVTYPE\n\r");
  d.now += 7250;
  d.Latch(2, 0);
  const std::string json = d.card.ReportJson();
  EXPECT_NE(json.find("\"commands\": [\"#DEVTYPE\\u000a\"]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"gpio\": [{\"ms\": 107.250, \"mask\": 2, \"latch\": 0}]"), std::string::npos) << json;
  EXPECT_NE(json.find("\"running\": \"reset\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"hostBytes\": 10"), std::string::npos) << json;
}

TEST(CardReport, JsonTextsAndFlash) {
  EXPECT_EQ(cardsim::JsonString("a\"b\\c\r\x01\xff"), "\"a\\\"b\\\\c\\u000d\\u0001\\u00ff\"");
  EXPECT_EQ(cardsim::FlashJson({0xFF, 0x12, 0xFF, 0xAB, 0xFF}),
            "{\"size\": 5, \"usedStart\": 1, \"usedLength\": 3, \"hex\": \"12ffab\"}");
  EXPECT_EQ(cardsim::FlashJson({0xFF, 0xFF}),
            "{\"size\": 2, \"usedStart\": 2, \"usedLength\": 0, \"hex\": \"\"}");
}

}  // namespace
