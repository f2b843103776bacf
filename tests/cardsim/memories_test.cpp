// What the card keeps through a power cut, and the state file that carries it from one
// run of the standalone simulator to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/power.h"
#include "tests/cardsim/card_fixture.h"

namespace {

using cardsim::CardMemories;

CardMemories Sample() {
  CardMemories m;
  m.microFlash = {0x00, 0x7F, 0xFF, 0x10};
  m.microProgrammed = true;
  m.firmwareKind = cardsim::FirmwareKind::IgnoresBootLine;
  m.vxpFlash1 = {0xFF, 0xFF, 0x12};
  m.vxpIncomplete1 = true;
  m.vxpFlash5 = {};
  m.vxpLoaded = true;
  m.fpgaBitstream = {0xAB, 0xCD};
  m.fpgaIncomplete = true;
  m.edid = std::vector<uint8_t>(128, 0x5A);
  m.edidIncomplete = true;
  m.gamma = {0, 1023, 512};
  return m;
}

TEST(CardMemories, TextRoundTripKeepsEveryField) {
  const CardMemories m = Sample();
  CardMemories back;
  std::string error;
  ASSERT_TRUE(cardsim::ParseMemoriesText(cardsim::MemoriesText(m), back, error)) << error;
  EXPECT_EQ(m.microFlash, back.microFlash);
  EXPECT_EQ(m.microProgrammed, back.microProgrammed);
  EXPECT_EQ(m.firmwareKind, back.firmwareKind);
  EXPECT_EQ(m.vxpFlash1, back.vxpFlash1);
  EXPECT_EQ(m.vxpIncomplete1, back.vxpIncomplete1);
  EXPECT_EQ(m.vxpFlash5, back.vxpFlash5);
  EXPECT_EQ(m.vxpIncomplete5, back.vxpIncomplete5);
  EXPECT_EQ(m.vxpLoaded, back.vxpLoaded);
  EXPECT_EQ(m.fpgaBitstream, back.fpgaBitstream);
  EXPECT_EQ(m.fpgaComplete, back.fpgaComplete);
  EXPECT_EQ(m.fpgaIncomplete, back.fpgaIncomplete);
  EXPECT_EQ(m.edid, back.edid);
  EXPECT_EQ(m.edidIncomplete, back.edidIncomplete);
  EXPECT_EQ(m.gamma, back.gamma);
}

TEST(CardMemories, BadTextIsRefusedAndNamesItsLine) {
  const std::string good = cardsim::MemoriesText(Sample());
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "not a cardsim memories file"},
      {"cardsim-memories 2\n", "not a cardsim memories file"},
      {"cardsim-memories 1\nmicro-flash 0\n", "line 2: bad or unknown entry micro-flash"},
      {"cardsim-memories 1\nmicro-flash zz\n", "line 2: bad or unknown entry micro-flash"},
      {"cardsim-memories 1\nmicro-programmed 2\n", "line 2: bad or unknown entry micro-programmed"},
      {"cardsim-memories 1\nfirmware-kind ancient\n", "line 2: bad or unknown entry firmware-kind"},
      {"cardsim-memories 1\ngamma 1,70000\n", "line 2: bad or unknown entry gamma"},
      {good + "flux 1\n", "line 16: bad or unknown entry flux"},
  };
  for (const Case& c : cases) {
    CardMemories m = Sample();
    std::string error;
    EXPECT_FALSE(cardsim::ParseMemoriesText(c.text, m, error)) << c.text;
    EXPECT_EQ(c.error, error);
    EXPECT_EQ(Sample().microFlash, m.microFlash) << "a refused file changes nothing";
  }
}

// A card made from memories starts from them: a Micro flash without a whole image keeps
// the card silent in its boot ROM, a half-written FPGA or VXP has no readable version.
TEST(CardMemories, PowerUpStartsFromWhatTheMemoriesHold) {
  CardMemories m;
  m.microProgrammed = false;
  {
    CardDriver d(cardsim::CardConfig(), m);
    EXPECT_EQ("blank", d.card.Running());
    EXPECT_EQ("", d.Ask("#DEVTYPE\n\r"));
  }
  m.microProgrammed = true;
  m.fpgaIncomplete = true;
  m.vxpIncomplete5 = true;
  CardDriver d(cardsim::CardConfig(), m);
  EXPECT_EQ("firmware", d.card.Running());
  EXPECT_EQ("#FPGAVERS ----\r", d.Ask("#FPGAVERS\r"));
  EXPECT_EQ("#VERSION 2.05 1.10 ----\r", d.Ask("#VERSION\n\r"));
}

}  // namespace
