/*
 * Tests how the card's model and versions are asked for and how the answers are taken apart.
 * IdentifyCard first asks for the card and firmware version, then for the device type, and falls
 * back to a byte-counting probe when the device type stays unanswered. SimCard provides the
 * answers of a whole simulated card, while ScriptedMicro ties a reply to exact written text and
 * records bytes, times and sleeps. QueryVersions, QueryFpgaVersion and ParseDeversionAnswer are
 * tested on their own, mainly for what they leave in the caller's buffers on failure.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "micro/card_answers.h"
#include "tests/micro/sim_fixture.h"

namespace {

const std::string kIntro = "\nNow communicating with the card to obtain version information...";

struct ModelCase {
  const char* answer;
  int code;
};

// The terminator belongs to the match: codes 1 to 6 end in a carriage return and 7 to 9 in a line
// feed. Changing one of them here turns the model into an unknown one.
const ModelCase kModels[] = {
    {"#DEVTYPE DVITOSDI\r", 1},    {"#DEVTYPE SDITODVI\r", 2},    {"#DEVTYPE SL-SDITODVI\r", 3},
    {"#DEVTYPE HDMITOSDI\r", 4},   {"#DEVTYPE SDITOHDMI\r", 5},   {"#DEVTYPE SL-SDITOHDMI\r", 6},
    {"#DEVTYPE HDMITO3GSDI\n", 7}, {"#DEVTYPE 3GSDITOHDMI\n", 8}, {"#DEVTYPE SL-3GSDITOHDMI\n", 9},
};

class ModelAnswers : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelAnswers, IdentifyCardGivesTheModelCode) {
  cardsim::CardConfig config;
  config.firmware.modelAnswer = GetParam().answer;
  SimCard card(config);
  CaptureConsole console;
  int32_t version = -1;
  // Filled beforehand so that the check below proves the text was overwritten.
  char firmware[kCardTextSize] = "junk";
  EXPECT_EQ(card.pgm.IdentifyCard(&version, firmware), GetParam().code);
  EXPECT_EQ(version, 3);
  EXPECT_STREQ(firmware, "2.10");
  // The answer is printed with its own terminator, which is why nothing is added behind it.
  EXPECT_EQ(console.out,
            kIntro + "\nCard version 3 && RD version 2.10.\nAnswer to devtype: " + GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(All, ModelAnswers, ::testing::ValuesIn(kModels));

class UnknownModels : public ::testing::TestWithParam<const char*> {};

TEST_P(UnknownModels, GiveNinetyNine) {
  cardsim::CardConfig config;
  config.firmware.modelAnswer = GetParam();
  SimCard card(config);
  CaptureConsole console;
  int32_t version = 0;
  char firmware[kCardTextSize];
  EXPECT_EQ(card.pgm.IdentifyCard(&version, firmware), 99);
  EXPECT_EQ(console.out, kIntro + "\nCard version 3 && RD version 2.10.\nAnswer to devtype: " + GetParam() +
                             "\nERROR CARD MODEL UNKNOWN");
}

// The first three are known names with the wrong terminator. The others differ in case, in the
// number of spaces or by having no name at all; the comparison forgives none of this.
INSTANTIATE_TEST_SUITE_P(Answers, UnknownModels,
                         ::testing::Values("#DEVTYPE HDMITO3GSDI\r", "#DEVTYPE DVITOSDI\n",
                                           "#DEVTYPE 3GSDITOHDMI\r", "#DEVTYPE dvitosdi\r",
                                           "#DEVTYPE  DVITOSDI\r", "#DEVTYPE\r"));

TEST(IdentifyCard, NoVersionAnswerGivesSixtyNineAndE) {
  cardsim::CardConfig config;
  config.firmware.answersDeversion = false;
  SimCard card(config);
  CaptureConsole console;
  int32_t version = 0;
  char firmware[kCardTextSize];
  // A missing version does not stop the identification: the device type is still asked for, and
  // its code is returned.
  EXPECT_EQ(card.pgm.IdentifyCard(&version, firmware), 7);
  EXPECT_EQ(version, 69);
  EXPECT_STREQ(firmware, "E");
  EXPECT_EQ(console.out,
            kIntro + "\nCard version 69 && RD version E.\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n");
  const std::vector<std::string>& commands = card.Card().firmware.commands;
  // Fifteen attempts at the version and one at the device type. The assertion comes first because
  // the loop below indexes into the list.
  ASSERT_EQ(commands.size(), 16u);
  for (size_t i = 0; i < 15; ++i) EXPECT_EQ(commands[i], "#DEVERSION");
  EXPECT_EQ(commands[15], "#DEVTYPE");
}

TEST(IdentifyCard, OtherPrefixGivesSixtyNineAndE) {
  ScriptedMicro f;
  CaptureConsole console;
  // One letter of the prefix is wrong. The answer is complete, yet it is treated like no answer
  // and gives the fallback values 69 and "E".
  f.script->OnWrite("#DEVERSION\r", "#DEVERSIOX 3 2.10\r");
  f.script->OnWrite("#DEVTYPE\r", "#DEVTYPE SDITOHDMI\r");
  int32_t version = 0;
  char firmware[kCardTextSize];
  EXPECT_EQ(f.pgm.IdentifyCard(&version, firmware), 5);
  EXPECT_EQ(version, 69);
  EXPECT_STREQ(firmware, "E");
}

struct ProbeCase {
  const char* name;
  std::string reply;
  int code;
  const char* message;
};

class OldFirmwareProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(OldFirmwareProbe, CountsTheBytesThatComeBack) {
  const ProbeCase& c = GetParam();
  ScriptedMicro f;
  CaptureConsole console;
  // The reply is tied to the end of the whole probe, so nothing comes back for "#DEVTYPE" itself
  // and the probe is reached.
  if (!c.reply.empty()) f.script->OnWrite("#DEVTYPE\r\r1$", c.reply, 10);
  int32_t version = 0;
  char firmware[kCardTextSize];
  EXPECT_EQ(f.pgm.IdentifyCard(&version, firmware), c.code);
  EXPECT_EQ(console.out, kIntro + "\nCard version 69 && RD version E.\nAnswer to devtype: " + c.message);
  std::string expected;
  for (int i = 0; i < 15; ++i) expected += "#DEVERSION\r";
  // The device type is asked for once only, while the version gets fifteen attempts. The second
  // carriage return is the first byte of the probe.
  EXPECT_EQ(f.script->WrittenText(), expected + "#DEVTYPE\r\r1$");
  // CR, "1" and "$" 500 ms apart; the fourth hand-over byte never goes out.
  const std::vector<WrittenByte>& w = f.script->written;
  const size_t n = w.size();
  // Counted from the end, n - 3 is the carriage return of the probe, n - 2 the "1" and n - 1 the
  // "$".
  EXPECT_EQ(w[n - 2].at - w[n - 3].at, 500u);
  EXPECT_EQ(w[n - 1].at - w[n - 2].at, 500u);
}

// Five bytes are the limit: "MENU" with its carriage return makes 5 and counts as old firmware
// (21), "MEN" with it makes 4 and counts as no communication (20). Only the number of bytes
// matters, not their content.
INSTANTIATE_TEST_SUITE_P(
    Replies, OldFirmwareProbe,
    ::testing::Values(ProbeCase{"TenBytes", "\r\nMENU 1\r\n", 21,
                                "\nYou are using an old firmware version..."},
                      ProbeCase{"FiveBytes", "MENU\r", 21, "\nYou are using an old firmware version..."},
                      ProbeCase{"FourBytes", "MEN\r", 20, "\nError no communication with the device"},
                      ProbeCase{"ThreeBytes", "ab\r", 20, "\nError no communication with the device"},
                      ProbeCase{"Nothing", "", 20, "\nError no communication with the device"}),
    [](const ::testing::TestParamInfo<ProbeCase>& p) { return std::string(p.param.name); });

TEST(IdentifyCard, OldFirmwareOfTheCardIsRecognised) {
  cardsim::CardConfig config;
  config.firmware.kind = cardsim::FirmwareKind::Old;
  SimCard card(config);
  CaptureConsole console;
  int32_t version = 0;
  char firmware[kCardTextSize];
  EXPECT_EQ(card.pgm.IdentifyCard(&version, firmware), 21);
  EXPECT_NE(console.out.find("\nYou are using an old firmware version..."), std::string::npos);
  // The probe must recognise the old firmware without making it hand over control.
  EXPECT_EQ(card.Card().firmware.handOvers, 0u);
}

TEST(IdentifyCard, FailedProbeWriteGivesTwentyWithoutMessage) {
  ScriptedMicro f;
  CaptureConsole console;
  // Fifteen times the 11 characters of "#DEVERSION\r" plus the 9 of "#DEVTYPE\r": both questions
  // go out, and the first byte of the probe fails.
  f.script->writesBeforeFailure = 15 * 11 + 9;
  int32_t version = 0;
  char firmware[kCardTextSize];
  EXPECT_EQ(f.pgm.IdentifyCard(&version, firmware), 20);
  EXPECT_EQ(console.out, kIntro + "\nCard version 69 && RD version E.\nAnswer to devtype: ");
}

TEST(IdentifyCard, DevtypeAnswerCutShortIsShownAsCollected) {
  ScriptedMicro f;
  CaptureConsole console;
  f.script->OnWrite("#DEVERSION\r", "#DEVERSION 1 5.0\r");
  // The second "#" ends the collection. The text before it is a known name but lacks its
  // terminator, so it is printed without one and does not match a model.
  f.script->OnWrite("#DEVTYPE\r", "#DEVTYPE SDITODVI#\r");
  int32_t version = 0;
  char firmware[kCardTextSize];
  EXPECT_EQ(f.pgm.IdentifyCard(&version, firmware), 99);
  EXPECT_EQ(console.out, kIntro +
                             "\nCard version 1 && RD version 5.0.\nAnswer to devtype: #DEVTYPE SDITODVI"
                             "\nERROR CARD MODEL UNKNOWN");
}

struct DeversionCase {
  const char* answer;
  bool ok;
  int32_t version;
  const char* text;
};

class DeversionAnswers : public ::testing::TestWithParam<DeversionCase> {};

TEST_P(DeversionAnswers, GiveCardAndFirmwareVersion) {
  const DeversionCase& c = GetParam();
  int32_t version = -1;
  char text[kCardTextSize] = "untouched";
  EXPECT_EQ(ParseDeversionAnswer(c.answer, &version, text), c.ok);
  // On a refused answer the outputs are not checked, so the version and text in such rows carry no
  // meaning.
  if (!c.ok) return;
  EXPECT_EQ(version, c.version);
  EXPECT_STREQ(text, c.text);
}

// The card version is the single character behind "#DEVERSION "; one that is not a digit gives 69.
// The character after it is dropped, then blanks, tabs and question marks are skipped, and the
// next word is the firmware version. So "12 7.1" gives 1 and "7.1", and "5ab" gives 5 and "b". A
// word is ended by white space or by the end of the answer.
INSTANTIATE_TEST_SUITE_P(Texts, DeversionAnswers,
                         ::testing::Values(DeversionCase{"#DEVERSION 3 2.10\r", true, 3, "2.10"},
                                           DeversionCase{"#DEVERSION 1 ?? 5.0A\r", true, 1, "5.0A"},
                                           DeversionCase{"#DEVERSION 12 7.1\r", true, 1, "7.1"},
                                           DeversionCase{"#DEVERSION X ab\r", true, 69, "ab"},
                                           DeversionCase{"#DEVERSION\r", true, 69, ""},
                                           DeversionCase{"#DEVERSION 4 \r", true, 4, ""},
                                           DeversionCase{"#DEVERSION 4 ?\t 9.9 x\r", true, 4, "9.9"},
                                           DeversionCase{"#DEVERSION 5ab", true, 5, "b"},
                                           DeversionCase{"#DEVERSIO 3 2.10\r", false, 0, ""},
                                           DeversionCase{"", false, 0, ""}));

TEST(DeversionAnswers, LongestWordFitsTheText) {
  const std::string answer = "#DEVERSION 1 " + std::string(27, 'v') + "\r";
  int32_t version = 0;
  char text[kCardTextSize + 8];
  // With the buffer full of "x", a missing end of string would make the text longer than the 27
  // characters expected.
  std::memset(text, 'x', sizeof text);
  ASSERT_TRUE(ParseDeversionAnswer(answer.c_str(), &version, text));
  EXPECT_EQ(std::string(text), std::string(27, 'v'));
}

TEST(QueryVersions, ReadsTheThreeWords) {
  SimCard card;
  char micro[kCardTextSize], d1[kCardTextSize], d5[kCardTextSize];
  EXPECT_TRUE(card.pgm.QueryVersions(micro, d1, d5));
  EXPECT_STREQ(micro, "2.05");
  EXPECT_STREQ(d1, "1.10");
  EXPECT_STREQ(d5, "1.10");
  ASSERT_EQ(card.Card().firmware.commands.size(), 1u);
  // The line feed is part of the logged command because the query sends "\n\r" and the card takes
  // the carriage return as the end.
  EXPECT_EQ(card.Card().firmware.commands[0], "#VERSION\n");
}

struct VersionCase {
  const char* name;
  std::string reply;
  bool ok;
  std::vector<std::string> words;
};

class VersionAnswers : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionAnswers, NeedTwentyCharactersAndThreeWords) {
  const VersionCase& c = GetParam();
  ScriptedMicro f;
  f.script->OnWrite("#VERSION\n\r", c.reply);
  char texts[3][kCardTextSize];
  // Old content in the first text shows that a failed query empties it. The other two are left
  // uninitialised, so the query has to set them in every case.
  std::strcpy(texts[0], "old");
  EXPECT_EQ(f.pgm.QueryVersions(texts[0], texts[1], texts[2]), c.ok);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(std::string(texts[i]), c.words[i]) << i;
  // One attempt, then the 100 ms sleep.
  EXPECT_EQ(f.script->WrittenText(), "#VERSION\n\r");
  EXPECT_EQ(f.script->clock.sleeps, std::vector<uint32_t>{100u});
}

// Length is checked before the words: "#VERSION 1.0 2.0 3.\r" has exactly 20 characters and
// passes, one character less empties all three texts. TwoWords is long enough with 23 characters,
// so it returns false but still hands out the two words it found.
INSTANTIATE_TEST_SUITE_P(
    Replies, VersionAnswers,
    ::testing::Values(VersionCase{"Three", "#VERSION 2.05 1.10 1.10\r", true, {"2.05", "1.10", "1.10"}},
                      VersionCase{"ShortWithThreeWords", "#VERSION 1 2 3\r", false, {"", "", ""}},
                      VersionCase{"TwoWords", "#VERSION 2.05     1.10\r", false, {"2.05", "1.10", ""}},
                      VersionCase{"ExactlyTwenty", "#VERSION 1.0 2.0 3.\r", true, {"1.0", "2.0", "3."}},
                      VersionCase{"Nineteen", "#VERSION 1.0 2.0 3\r", false, {"", "", ""}},
                      VersionCase{"NoSpace", "#VERSION:2.05 1.10 1.10\r", false, {"", "", ""}},
                      VersionCase{
                          "TabsBetween", "#VERSION 2.05\t1.10\t1.10\n", true, {"2.05", "1.10", "1.10"}}),
    [](const ::testing::TestParamInfo<VersionCase>& p) { return std::string(p.param.name); });

TEST(QueryVersions, SilentCardGetsThreeAttemptsEachFollowedBySleep) {
  ScriptedMicro f;
  char a[kCardTextSize], b[kCardTextSize], c[kCardTextSize];
  EXPECT_FALSE(f.pgm.QueryVersions(a, b, c));
  EXPECT_EQ(f.script->WrittenText(), "#VERSION\n\r#VERSION\n\r#VERSION\n\r");
  // The sleep follows the last attempt as well, hence three sleeps and not two.
  EXPECT_EQ(f.script->clock.sleeps, std::vector<uint32_t>(3, 100u));
}

TEST(QueryVersions, MissingTextGivesFalseAtOnce) {
  ScriptedMicro f;
  char a[kCardTextSize], b[kCardTextSize];
  // A null text is noticed before anything is written to the card.
  EXPECT_FALSE(f.pgm.QueryVersions(a, b, nullptr));
  EXPECT_EQ(f.script->WrittenText(), "");
}

struct FpgaCase {
  const char* name;
  std::string reply;
  bool ok;
  std::string text;
};

class FpgaAnswers : public ::testing::TestWithParam<FpgaCase> {};

TEST_P(FpgaAnswers, KeepTheTerminator) {
  const FpgaCase& c = GetParam();
  ScriptedMicro f;
  f.script->OnWrite("#FPGAVERS\r", c.reply);
  // Failed rows expect this word again: unlike QueryVersions, this query leaves the text alone
  // when it fails.
  char text[kCardTextSize] = "before";
  EXPECT_EQ(f.pgm.QueryFpgaVersion(text), c.ok);
  EXPECT_EQ(std::string(text), c.text);
}

// The terminator is kept in the text, whether carriage return or line feed, but a "#" that cuts
// the answer short is not. A terminator alone does not count as a version, so SpaceOnly fails.
// Longest needs 30 digits, the carriage return and the closing zero, 32 places in the caller's
// buffer.
INSTANTIATE_TEST_SUITE_P(Replies, FpgaAnswers,
                         ::testing::Values(FpgaCase{"Seven", "#FPGAVERS 7\r", true, "7\r"},
                                           FpgaCase{"Usual", "#FPGAVERS 1.02\r", true, "1.02\r"},
                                           FpgaCase{"LfEnded", "#FPGAVERS 1.02\n", true, "1.02\n"},
                                           FpgaCase{"CutShort", "#FPGAVERS 1.02#", true, "1.02"},
                                           FpgaCase{"Bare", "#FPGAVERS\r", false, "before"},
                                           FpgaCase{"SpaceOnly", "#FPGAVERS \r", false, "before"},
                                           FpgaCase{"Longest", "#FPGAVERS " + std::string(30, '9') + "\r",
                                                    true, std::string(30, '9') + "\r"},
                                           FpgaCase{"OtherPrefix", "#FPGAVER 1.02\r", false, "before"}),
                         [](const ::testing::TestParamInfo<FpgaCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(QueryFpgaVersion, SilentCardGetsFifteenAttempts) {
  ScriptedMicro f;
  char text[kCardTextSize] = "before";
  EXPECT_FALSE(f.pgm.QueryFpgaVersion(text));
  std::string expected;
  // Fifteen attempts, as for "#DEVERSION", against three for "#VERSION".
  for (int i = 0; i < 15; ++i) expected += "#FPGAVERS\r";
  EXPECT_EQ(f.script->WrittenText(), expected);
  EXPECT_STREQ(text, "before");
}

TEST(QueryFpgaVersion, ReadsTheCardsVersion) {
  SimCard card;
  char text[kCardTextSize];
  EXPECT_TRUE(card.pgm.QueryFpgaVersion(text));
  EXPECT_STREQ(text, "1.02\r");
}

}  // namespace
