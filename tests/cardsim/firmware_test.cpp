// The running firmware's "#" commands, its kinds and the hand-over sequence.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cardsim/firmware_sim.h"
#include "tests/cardsim/card_fixture.h"

namespace {

using cardsim::CardConfig;
using cardsim::FirmwareKind;

// Bytes sent in one go and the complete answer expected. A null setup means the default card.
struct AnswerCase {
  const char* name;
  std::function<void(CardConfig&)> setup;
  std::string sent;
  std::string answer;
};

// A command runs from "#" to its CR; a line feed before the CR is accepted and noise before the
// "#" is skipped. The same probe bytes tell the kinds apart: Old shows its menu on "\r1$", Current
// stays silent, and the boot program answers "\r\n>" to any of this only as its own three-byte
// prompt.
TEST(Firmware, AnswersItsCommands) {
  const std::vector<AnswerCase> cases = {
      {"probe", nullptr, "#DEVTYPE\n\r", "#DEVTYPE HDMITO3GSDI\n"},
      {"devtype", nullptr, "#DEVTYPE\r", "#DEVTYPE HDMITO3GSDI\n"},
      {"deversion", nullptr, "#DEVERSION\r", "#DEVERSION 3 2.10\r"},
      {"version", nullptr, "#VERSION\n\r", "#VERSION 2.05 1.10 1.10\r"},
      {"fpgavers", nullptr, "#FPGAVERS\r", "#FPGAVERS 1.02\r"},
      {"noise first", nullptr, "ab\r\n#FPGAVERS\r", "#FPGAVERS 1.02\r"},
      {"two commands", nullptr, "#FPGAVERS\r#DEVERSION\r", "#FPGAVERS 1.02\r#DEVERSION 3 2.10\r"},
      {"no CR no answer", nullptr, "#FPGAVERS", ""},
      {"model with CR", [](CardConfig& c) { c.firmware.modelAnswer = cardsim::ModelAnswerFor("SDITODVI"); },
       "#DEVTYPE\r", "#DEVTYPE SDITODVI\r"},
      {"versions configured",
       [](CardConfig& c) {
         // These two fields fill the "#DEVERSION" answer, giving "7 5.0A".
         c.firmware.cardVersion = '7';
         c.firmware.firmwareVersion = "5.0A";
         // These three fill the "#VERSION" answer in this order. The two device versions are both
         // 1.10 by default, so they get different values here to expose a swap.
         c.firmware.microVersion = "3.00";
         c.firmware.device1Version = "1.11";
         c.firmware.device5Version = "1.12";
       },
       "#DEVERSION\r#VERSION\n\r", "#DEVERSION 7 5.0A\r#VERSION 3.00 1.11 1.12\r"},
      {"no deversion", [](CardConfig& c) { c.firmware.answersDeversion = false; }, "#DEVERSION\r", ""},
      {"old: no # answer", [](CardConfig& c) { c.firmware.kind = FirmwareKind::Old; }, "#DEVTYPE\r",
       "ERROR\r"},
      {"old: probe bytes", [](CardConfig& c) { c.firmware.kind = FirmwareKind::Old; }, "\r1$",
       "\r\nMENU\r\n"},
      {"current: probe bytes", nullptr, "\r1$", ""},
      {"ignores boot line: silent", [](CardConfig& c) { c.firmware.kind = FirmwareKind::IgnoresBootLine; },
       "#DEVTYPE\n\r#DEVERSION\r\r1$", ""},
      {"boot program: three bytes", [](CardConfig& c) { c.start = cardsim::MicroStart::BootProgram; },
       "#DEVTYPE\n\r", "\r\n>"},
      {"blank: silent", [](CardConfig& c) { c.start = cardsim::MicroStart::Blank; }, "#DEVTYPE\n\r", ""},
  };
  for (const AnswerCase& tc : cases) {
    CardConfig config;
    if (tc.setup) tc.setup(config);
    CardDriver d(config);
    EXPECT_EQ(d.Ask(tc.sent), tc.answer) << tc.name;
  }
}

// Command names are case-sensitive: "#devtype" is not the model query and goes on to the script
// handler. That handler gets the line without the line feed before the CR.
TEST(Firmware, OtherCommandsGoToTheScriptHandler) {
  CardDriver d;
  d.Ask("#devtype\r");
  d.Ask("#LED 1\n\r");
  EXPECT_EQ(d.card.State().script.commands, (std::vector<std::string>{"#devtype", "#LED 1"}));
}

// A letter counts once its CR follows directly, so "P" and "R" are taken and "A" is dropped
// because an "x" comes after it. In "==ME" the second "=" starts the command afresh, so "E" still
// counts and the result is "PRE".
TEST(Firmware, MicroCommandsNeedTheirCr) {
  CardDriver d;
  d.Ask("=MP\r");
  d.Ask("=MR\r");
  d.Ask("=MA");
  d.Ask("x\r");  // the letter's CR is missing: dropped
  d.Ask("==ME\r");
  EXPECT_EQ(d.card.State().vxp.micro, "PRE");
}

// Bytes sent and the two frame counters expected afterwards.
struct FrameCase {
  const char* name;
  std::string sent;
  uint32_t frames;
  uint32_t bad;
};

// Words travel low byte first, so 0x0632 is sent as 0x32 + 0x2A = 0x5C and 0x06 + 0x2A = 0x30. The
// checksum makes the words add up to zero in 16 bits: 0x0632 + 0xF9CE = 0x10000. A data byte of
// 0x13 becomes 0x3D, which is "=" itself, and has to be escaped so that it does not look like the
// start of a new frame.
TEST(Firmware, IspFramesReachTheVxpWhole) {
  // ISPModeStatus: 0x0632, 0x0000 and its checksum, each byte +42 on the wire.
  const std::string good = "=G\x5C\x30\x2A\x2A\xF8\x23\r";
  // The same command with parameter 0x0013, whose byte travels escaped as "=" 0x7D.
  const std::string escaped = "=G\x5C\x30=\x7D\x2A\xE5\x23\r";
  // A fresh "=G" discards the frame begun before it. Discarded, overlong and unfinished frames
  // appear in neither counter; they never reach the VXP.
  const std::vector<FrameCase> cases = {
      {"good", good, 1, 0},
      {"escaped byte", escaped, 1, 0},
      {"two frames", good + escaped, 2, 0},
      {"restart inside", "=G\x01\x02" + good, 1, 0},
      {"noise and a command first", "zz#FPGAVERS\r" + good, 1, 0},
      {"too long", "=G" + std::string(700, 'a') + "\r", 0, 0},
      {"no CR", "=G\x5C\x30\x2A\x2A\xF8\x23", 0, 0},
  };
  for (const FrameCase& c : cases) {
    CardDriver d;
    d.Write(c.sent);
    // The 703 bytes of the overlong case need about 61 ms on the wire, so 200 ms lets each case
    // arrive completely.
    d.Read(cardsim::Ms(200));
    EXPECT_EQ(d.card.State().vxp.frames, c.frames) << c.name;
    EXPECT_EQ(d.card.State().vxp.badFrames, c.bad) << c.name;
  }
}

// The models with 3G in their name end their answer with a line feed and the other known ones with
// a CR. An unknown model gives an empty string, not a made-up answer.
TEST(Firmware, ModelAnswersEndAsTheirModelsDo) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"DVITOSDI", "#DEVTYPE DVITOSDI\r"},
      {"SDITODVI", "#DEVTYPE SDITODVI\r"},
      {"SL-SDITODVI", "#DEVTYPE SL-SDITODVI\r"},
      {"HDMITOSDI", "#DEVTYPE HDMITOSDI\r"},
      {"SDITOHDMI", "#DEVTYPE SDITOHDMI\r"},
      {"SL-SDITOHDMI", "#DEVTYPE SL-SDITOHDMI\r"},
      {"HDMITO3GSDI", "#DEVTYPE HDMITO3GSDI\n"},
      {"3GSDITOHDMI", "#DEVTYPE 3GSDITOHDMI\n"},
      {"SL-3GSDITOHDMI", "#DEVTYPE SL-3GSDITOHDMI\n"},
      {"HDMITO4K", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cardsim::ModelAnswerFor(c.first), c.second) << c.first;
}

// The record keeps the line feed that came before the CR. The CR in front of "#X" leaves no empty
// entry behind.
TEST(Firmware, RecordsEveryLineAsReceived) {
  CardDriver d;
  d.Ask("#DEVTYPE\n\r");
  d.Ask("\r#X 1 2\r");
  d.Ask("#FPGAVERS\r");
  EXPECT_EQ(d.card.State().firmware.commands,
            (std::vector<std::string>{"#DEVTYPE\n", "#X 1 2", "#FPGAVERS"}));
}

// The 5009 bytes take about 435 ms to arrive, hence the long read. The line is neither answered
// nor recorded, although it starts with a known command, and its CR ends the skipping so that the
// next command is read normally.
TEST(Firmware, OverlongLineIsIgnoredAndTheNextOneWorks) {
  CardDriver d;
  d.Write("#DEVTYPE" + std::string(5000, 'x') + "\r");
  EXPECT_EQ(d.Read(cardsim::Ms(1000)), "");
  EXPECT_TRUE(d.card.State().firmware.commands.empty());
  EXPECT_EQ(d.Ask("#FPGAVERS\r"), "#FPGAVERS 1.02\r");
}

// Commands before the probe do not use it up: "#DEVERSION" is answered first, then the probe
// "#DEVTYPE\n\r" once. After that, the probe, other commands and the menu bytes all get silence.
TEST(Firmware, SilentAfterProbeAnswersOnlyTheFirstProbe) {
  CardConfig config;
  config.firmware.kind = FirmwareKind::SilentAfterProbe;
  CardDriver d(config);
  EXPECT_EQ(d.Ask("#DEVERSION\r"), "#DEVERSION 3 2.10\r");
  EXPECT_EQ(d.Ask("#DEVTYPE\n\r"), "#DEVTYPE HDMITO3GSDI\n");
  EXPECT_EQ(d.Ask("#DEVTYPE\n\r"), "");
  EXPECT_EQ(d.Ask("#DEVERSION\r"), "");
  EXPECT_EQ(d.Ask("\r1$"), "");
}

// Bytes sent one by one and whether they must end in the boot ROM.
struct HandOverCase {
  FirmwareKind kind;
  std::string sent;
  bool bootRom;
};

// The sequence is CR, "1", "$", "6" with nothing in between. It works for kinds that are otherwise
// silent, and any CR can begin it, so a second CR just starts it again. A doubled "$", a missing
// CR or a wrong last byte leaves the firmware running.
TEST(Firmware, HandOverSequenceEntersTheBootRom) {
  const std::vector<HandOverCase> cases = {
      {FirmwareKind::Current, "\r1$6", true},          {FirmwareKind::Old, "\r1$6", true},
      {FirmwareKind::SilentAfterProbe, "\r1$6", true}, {FirmwareKind::IgnoresBootLine, "\r1$6", true},
      {FirmwareKind::Current, "#DEVTYPE\r1$6", true},  // the command's CR starts it
      {FirmwareKind::Current, "\r\r1$6", true},        {FirmwareKind::Current, "\r1$$6", false},
      {FirmwareKind::Current, "1$6", false},           {FirmwareKind::Current, "\r1$7", false},
  };
  for (const HandOverCase& c : cases) {
    CardConfig config;
    config.firmware.kind = c.kind;
    CardDriver d(config);
    // Each byte is followed by half a second of silence, so the firmware must remember its place
    // in the sequence across long gaps.
    for (char ch : c.sent) {
      d.Write(std::string(1, ch));
      d.Wait(cardsim::Ms(500));
    }
    EXPECT_EQ(d.card.Running(), c.bootRom ? "bootrom" : "firmware") << c.sent;
    EXPECT_EQ(d.card.CardBaud(), c.bootRom ? 9600u : 115200u) << c.sent;
    // The counter shows that the boot ROM was reached by a hand-over, which the running mode alone
    // would not tell.
    EXPECT_EQ(d.card.State().firmware.handOvers, c.bootRom ? 1u : 0u) << c.sent;
  }
}

// The bytes are correct but sent at 9600 while the firmware listens at 115200, so they are lost on
// the way. They need about 4 ms, so the wait is long enough for the sequence to have taken effect.
TEST(Firmware, HandOverAtAnotherRateIsNotHeard) {
  CardDriver d;
  d.Write("\r1$6", 9600);
  d.Wait(cardsim::Ms(100));
  EXPECT_EQ(d.card.Running(), "firmware");
}

// ModeName changes when a transfer takes over the incoming bytes, while Running still says
// "firmware" because the same program is on the card.
TEST(Firmware, TransferCommandsLeaveTheCommandParser) {
  for (const char* cmd : {"#FLASHW 1234\r", "#EDID 1\r", "#EDID 2\r", "#GAMMA 3 0\r"}) {
    CardDriver d;
    d.Ask(cmd);
    EXPECT_NE(d.card.ModeName(), "firmware") << cmd;
    EXPECT_EQ(d.card.Running(), "firmware") << cmd;
  }
  // Bad arguments must leave the parser in charge: a size that is missing or not a number, or a
  // block count other than 1 or 2. Otherwise the next command would be swallowed as transfer data.
  for (const char* cmd : {"#FLASHW x\r", "#FLASHW \r", "#EDID 3\r", "#GAMMA 3 1\r", "#ISP\r"}) {
    CardDriver d;
    d.Ask(cmd);
    EXPECT_EQ(d.card.ModeName(), "firmware") << cmd;
  }
}

}  // namespace
