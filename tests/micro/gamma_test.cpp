/*
 * Tests the upload of a gamma table from a text file to the card, and the reading of a single line
 * of that file. SampleValues, TableText and Lines build the input, which a test writes through
 * WorkDir before UploadGamma opens it by the same relative name. Tests on SimCard check what the
 * simulated card stored and how it ended the transfer; tests on ScriptedMicro fix the bytes
 * written and the moment replies arrive. The expected console text is joined from stage strings in
 * the order the upload prints them, so it also shows how far the upload got.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "micro/gamma_file.h"
#include "tests/micro/sim_fixture.h"
#include "tests/support/work_dir.h"

namespace {

// The stage texts join without a gap: the "OK" that closes the analysis is the start of kSending.
// A file that fails the analysis therefore shows this text followed directly by its error message.
const std::string kAnalyse = "\n->Analysing Gamma File...";
const std::string kSending = "OK\n->Sending Gamma Data...";
const std::string kPress = "\nPress any key to continue\n";

std::vector<uint16_t> SampleValues() {
  std::vector<uint16_t> v;
  // Gives 3072 values, three for each of 1024 lines, held within 0 to 1023 by the modulo. Value 4,
  // for example, is 4 * 37 + 1 * 101 = 249. Neighbours differ, so a dropped or swapped value shows
  // up in the comparison with the card's table.
  for (uint32_t i = 0; i < 3072; ++i) v.push_back(static_cast<uint16_t>((i * 37u + (i % 3u) * 101u) % 1024u));
  // The extremes and a value whose low byte is 0.
  v[0] = 1023;
  v[1] = 256;
  v[2] = 0;
  return v;
}

std::string TableText(const std::vector<uint16_t>& v, const char* sep = ",", const char* end = "\n") {
  std::string text;
  // Takes three values per step, so the size of v must be a multiple of three; otherwise v[i + 1]
  // or v[i + 2] would run past the end.
  for (size_t i = 0; i < v.size(); i += 3) {
    text += std::to_string(v[i]) + sep + std::to_string(v[i + 1]) + sep + std::to_string(v[i + 2]) + end;
  }
  return text;
}

std::string Lines(size_t n, const std::string& line = "1,2,3\n") {
  std::string text;
  for (size_t i = 0; i < n; ++i) text += line;
  return text;
}

uint8_t Checksum(const std::vector<uint16_t>& v) {
  uint32_t sum = 0;
  // Adds the two bytes of a value, not the value itself; the return keeps the low eight bits of
  // the total. 1023 contributes 3 + 255 = 258, which alone would give a checksum of 2.
  for (uint16_t x : v) sum += static_cast<uint32_t>((x >> 8) + (x & 0xFF));
  return static_cast<uint8_t>(sum);
}

TEST(UploadGamma, CardStoresTheFilesValues) {
  WorkDir dir;
  const std::vector<uint16_t> values = SampleValues();
  dir.Write("table.csv", "% a comment first\n" + TableText(values));
  SimCard card;
  CaptureConsole console;
  EXPECT_TRUE(card.pgm.UploadGamma("table.csv"));
  EXPECT_EQ(console.out, kAnalyse + kSending + "\nSuccess\n");
  EXPECT_EQ(console.keyReads, 0);
  const cardsim::GammaStore& store = card.Card().gamma;
  EXPECT_EQ(store.values, values);
  EXPECT_EQ(store.checksum, Checksum(values));
  EXPECT_EQ(store.result, "S");
  // The card logs the command without the carriage return that ends it on the wire.
  EXPECT_EQ(card.Card().firmware.commands, std::vector<std::string>{"#GAMMA 3 0"});
  EXPECT_EQ(card.world.Card().ModeName(), "firmware");
}

struct GoodFileCase {
  const char* name;
  std::string text;
};

class GoodFiles : public ::testing::TestWithParam<GoodFileCase> {};

// All layouts encode the same SampleValues, so one comparison with the stored table is enough for
// them.
TEST_P(GoodFiles, AreSentWhole) {
  WorkDir dir;
  dir.Write("g.csv", GetParam().text);
  SimCard card;
  CaptureConsole console;
  EXPECT_TRUE(card.pgm.UploadGamma("g.csv"));
  EXPECT_EQ(card.Card().gamma.values, SampleValues());
}

std::string WithComments() {
  const std::string t = TableText(SampleValues());
  size_t cut = 0;
  // Moves cut to just behind the newline of the 20th line, so that the comment goes in between two
  // whole lines. Its 99999 would be out of range if the line were read as data, and the final
  // comment checks a file without a closing newline.
  for (int i = 0; i < 20; ++i) cut = t.find('\n', cut) + 1;
  return "%first\n%second\n" + t.substr(0, cut) + "%inside,99999\n" + t.substr(cut) + "%last";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, GoodFiles,
    ::testing::Values(GoodFileCase{"Semicolons", TableText(SampleValues(), ";")},
                      GoodFileCase{"Tabs", TableText(SampleValues(), "\t")},
                      GoodFileCase{"Spaces", TableText(SampleValues(), " ")},
                      GoodFileCase{"CrLf", TableText(SampleValues(), ",", "\r\n")},
                      GoodFileCase{"SpacesBeforeNumbers", TableText(SampleValues(), ",  ", "\n")},
                      GoodFileCase{"Comments", WithComments()}),
    [](const ::testing::TestParamInfo<GoodFileCase>& p) { return std::string(p.param.name); });

struct BadFileCase {
  const char* name;
  std::string text;
  // The part of the output between kAnalyse and kPress.
  std::string message;
};

class BadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(BadFiles, AreNeverSent) {
  WorkDir dir;
  dir.Write("bad.csv", GetParam().text);
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.UploadGamma("bad.csv"));
  EXPECT_EQ(console.out, kAnalyse + GetParam().message + kPress);
  EXPECT_EQ(console.keyReads, 1);
  // The whole file is checked before the card is addressed, so a fault leaves the card without a
  // command or even a single byte from the host.
  EXPECT_TRUE(card.Card().firmware.commands.empty());
  EXPECT_EQ(card.Card().link.hostBytes, 0u);
}

const std::string kRange = "\nError, the RGB value must be between 0 and 1023.";
std::string CountMessage(int n) {
  return "\nGamma File error -> The file contains " + std::to_string(n) +
         " lines (only 1024 lines are accepted)";
}

// Comment lines are not counted, but a blank line is: 512 + 1 + 512 = 1025. The 300-character line
// counts as two, 1023 + 2 = 1025. MinusOne has 10 + 1 + 1013 = 1024 lines, so only its value is
// wrong. 65536 and 4294967296 would turn into 0 if they were cut to 16 or 32 bits before the range
// check. The last two cases have a wrong line count as well and show that the range message wins.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadFiles,
    ::testing::Values(BadFileCase{"OneLineShort", Lines(1023), CountMessage(1023)},
                      BadFileCase{"BlankLine", Lines(512) + "\n" + Lines(512), CountMessage(1025)},
                      BadFileCase{"TwoThousand", Lines(2000), CountMessage(2000)},
                      BadFileCase{"Empty", "", CountMessage(0)},
                      BadFileCase{"OnlyComments", "%a\n%b\n", CountMessage(0)},
                      BadFileCase{"LongLineIsTwo", Lines(1023) + "1,2,3" + std::string(295, ' ') + "\n",
                                  CountMessage(1025)},
                      BadFileCase{"MinusOne", Lines(10) + "1,-1,3\n" + Lines(1013), kRange},
                      BadFileCase{"TenTwentyFour", Lines(1023) + "1024,1,1\n", kRange},
                      BadFileCase{"TooBigForSixteenBits", "70000,1,1\n" + Lines(1023), kRange},
                      BadFileCase{"SixteenBitWrapToZero", "65536,1,1\n" + Lines(1023), kRange},
                      BadFileCase{"TooBigForThirtyTwoBits", "1,1,4294967296\n" + Lines(1023), kRange},
                      BadFileCase{"RangeBeforeCount", "1,2,5000\n", kRange},
                      BadFileCase{"RangeAfterLine1024", Lines(1024) + "1,2,-7\n", kRange}),
    [](const ::testing::TestParamInfo<BadFileCase>& p) { return std::string(p.param.name); });

struct BadNameCase {
  const char* name;
  const char* create;  // file written first, or null
  const char* path;
};

class BadNames : public ::testing::TestWithParam<BadNameCase> {};

TEST_P(BadNames, AreRefusedWithoutAKeyWait) {
  WorkDir dir;
  // The file holds a valid table of 1024 lines, so the refusal can only come from its name.
  if (GetParam().create) dir.Write(GetParam().create, Lines(1024));
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.UploadGamma(GetParam().path));
  EXPECT_EQ(console.out, "\nBad GAMMA file");
  EXPECT_EQ(console.keyReads, 0);
  EXPECT_EQ(card.Card().link.hostBytes, 0u);
}

// The ending has to match ".csv" exactly: upper case, an extra character after it and a bare "csv"
// without the dot are refused. A missing file gets the same message as a bad name.
INSTANTIATE_TEST_SUITE_P(
    Names, BadNames,
    ::testing::Values(BadNameCase{"Missing", nullptr, "none.csv"}, BadNameCase{"UpperCase", "t.CSV", "t.CSV"},
                      BadNameCase{"OtherKind", "t.txt", "t.txt"}, BadNameCase{"Trailing", "t.csv2", "t.csv2"},
                      BadNameCase{"ShortName", "csv", "csv"}, BadNameCase{"Empty", nullptr, ""}),
    [](const ::testing::TestParamInfo<BadNameCase>& p) { return std::string(p.param.name); });

struct CardFaultCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table below must not capture anything.
  void (*setup)(cardsim::GammaConfig&);
  bool ok;
  std::string ending;
  int keyReads;
};

class CardFaults : public ::testing::TestWithParam<CardFaultCase> {};

TEST_P(CardFaults, EndAsTheCardSays) {
  const CardFaultCase& c = GetParam();
  WorkDir dir;
  dir.Write("g.csv", TableText(SampleValues()));
  cardsim::CardConfig config;
  // The faults have to be set before SimCard is built from the configuration.
  c.setup(config.gamma);
  SimCard card(config);
  CaptureConsole console;
  EXPECT_EQ(card.pgm.UploadGamma("g.csv"), c.ok);
  EXPECT_EQ(console.out, kAnalyse + kSending + c.ending);
  EXPECT_EQ(console.keyReads, c.keyReads);
}

// The error number tells which answer was missing: 1 for a dot after a value, 2 for the tilde, 3
// for the verdict behind it. With silentAfterValues at 3071 only the last of the 3072 dots is
// absent, and that still ends in ERROR 1. A refusal by the card prints "Failed" and needs no key,
// unlike the numbered errors.
INSTANTIATE_TEST_SUITE_P(
    Card, CardFaults,
    ::testing::Values(
        CardFaultCase{"ReplyToCommand", [](cardsim::GammaConfig& g) { g.commandReply = "#ACK\r..~S"; }, true,
                      "\nSuccess\n", 0},
        CardFaultCase{"ByteBeforeEachDot", [](cardsim::GammaConfig& g) { g.beforeDot = "x"; }, true,
                      "\nSuccess\n", 0},
        CardFaultCase{"DotThreeSecondsLate",
                      [](cardsim::GammaConfig& g) {
                        g.lateDotValue = 100;
                        // Three seconds is still within the wait for a dot; the 61 seconds of the
                        // next case are not.
                        g.lateDotMs = 3000;
                      },
                      true, "\nSuccess\n", 0},
        CardFaultCase{"DotAMinuteLate",
                      [](cardsim::GammaConfig& g) {
                        g.lateDotValue = 7;
                        g.lateDotMs = 61000;
                      },
                      false, "\nERROR 1" + kPress, 1},
        CardFaultCase{"Error", [](cardsim::GammaConfig& g) { g.forceError = true; }, false, "\nFailed\n", 0},
        CardFaultCase{"NoDots", [](cardsim::GammaConfig& g) { g.silentAfterValues = 0; }, false,
                      "\nERROR 1" + kPress, 1},
        CardFaultCase{"DotsStop", [](cardsim::GammaConfig& g) { g.silentAfterValues = 3071; }, false,
                      "\nERROR 1" + kPress, 1},
        CardFaultCase{"NoTilde", [](cardsim::GammaConfig& g) { g.noTilde = true; }, false,
                      "\nERROR 2" + kPress, 1},
        CardFaultCase{"Silent", [](cardsim::GammaConfig& g) { g.silent = true; }, false, "\nERROR 2" + kPress,
                      1},
        CardFaultCase{"NoVerdict", [](cardsim::GammaConfig& g) { g.noVerdict = true; }, false,
                      "\nERROR 3" + kPress, 1}),
    [](const ::testing::TestParamInfo<CardFaultCase>& p) { return std::string(p.param.name); });

TEST(UploadGamma, WrongChecksumIsRefusedByTheCard) {
  // Every byte sent, but one data byte is corrupted on the way: the card's sum differs.
  WorkDir dir;
  dir.Write("g.csv", TableText(SampleValues()));
  cardsim::CardConfig config;
  // The command and its carriage return take 11 bytes, so this position falls among the first
  // values and leaves the command intact.
  config.wire.toCard.corruptAt = 11 + 5;
  SimCard card(config);
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.UploadGamma("g.csv"));
  EXPECT_EQ(console.out, kAnalyse + kSending + "\nFailed\n");
  EXPECT_TRUE(card.Card().gamma.values.empty());
}

TEST(UploadGamma, ValuesGoHighByteFirstEachInAWriteOfItsOwn) {
  WorkDir dir;
  dir.Write("g.csv", "1023,256,0\n" + Lines(1023, "513,2,3\n"));
  ScriptedMicro f;
  CaptureConsole console;
  f.script->OnWrite("", ".");  // a "." for every byte: more than enough
  EXPECT_FALSE(f.pgm.UploadGamma("g.csv"));
  const std::string w = f.script->WrittenText();
  ASSERT_GE(w.size(), 11u + 6u);
  EXPECT_EQ(w.substr(0, 11), "#GAMMA 3 0\r");
  // The explicit length keeps the zero bytes, which would otherwise end the literal early. 1023 is
  // 0x03FF and 256 is 0x0100, so a swapped byte order would show in both.
  EXPECT_EQ(w.substr(11, 6), std::string("\x03\xFF\x01\x00\x00\x00", 6));
  // 11 command bytes, 3072 values of two bytes each and one checksum byte.
  EXPECT_EQ(w.size(), 11u + 6144u + 1u);
  // The command in one write, then every data byte and the checksum alone.
  EXPECT_EQ(f.script->WriteSizes().front(), 11u);
  EXPECT_EQ(f.script->WriteSizes().size(), 1u + 6144u + 1u);
  uint32_t sum = 0;
  for (size_t i = 11; i < 11 + 6144; ++i) sum += static_cast<uint8_t>(w[i]);
  EXPECT_EQ(static_cast<uint8_t>(w.back()), static_cast<uint8_t>(sum));
  // The checksum is answered with a dot too, but the script has no tilde, so the upload fails only
  // after all its bytes are out.
  EXPECT_EQ(console.out, kAnalyse + kSending + "\nERROR 2" + kPress);
}

TEST(UploadGamma, AnswersSentBeforeTheValuesAreNotTakenForTheirs) {
  WorkDir dir;
  dir.Write("g.csv", Lines(1024));
  ScriptedMicro f;
  CaptureConsole console;
  // A complete set of answers arrives as a reply to the command, before any value has been sent.
  f.script->OnWrite("#GAMMA 3 0\r", std::string(3072, '.') + "~S");
  EXPECT_FALSE(f.pgm.UploadGamma("g.csv"));
  EXPECT_EQ(console.out, kAnalyse + kSending + "\nERROR 1" + kPress);
  // Only the first value, 1, went out as 00 01. The upload then waited for a fresh dot, which
  // proves that the early ones had been dropped.
  EXPECT_EQ(f.script->WrittenText(), "#GAMMA 3 0\r" + std::string("\x00\x01", 2));
}

TEST(UploadGamma, FailedDataWriteIsErrorZero) {
  WorkDir dir;
  dir.Write("g.csv", Lines(1024));
  ScriptedMicro f;
  CaptureConsole console;
  // The command's 11 characters plus one: the command gets through and the failure falls in the
  // data.
  f.script->writesBeforeFailure = 11 + 1;
  EXPECT_FALSE(f.pgm.UploadGamma("g.csv"));
  EXPECT_EQ(console.out, kAnalyse + kSending + "\nERROR 0" + kPress);
  EXPECT_EQ(console.keyReads, 1);
}

TEST(UploadGamma, FailedCommandWriteEndsWithoutMessage) {
  WorkDir dir;
  dir.Write("g.csv", Lines(1024));
  ScriptedMicro f;
  CaptureConsole console;
  f.script->writesBeforeFailure = 0;
  EXPECT_FALSE(f.pgm.UploadGamma("g.csv"));
  // No error number here, in contrast to a failed data write; only the key prompt follows the
  // sending text.
  EXPECT_EQ(console.out, kAnalyse + kSending + kPress);
}

TEST(UploadGamma, InputThatNeverStopsEndsBeforeTheAnalysis) {
  WorkDir dir;
  dir.Write("g.csv", Lines(1024));
  ScriptedMicro f;
  CaptureConsole console;
  // Noise every 20 ms for 8 seconds outlasts the time the upload allows for the line to fall
  // quiet.
  for (uint32_t t = 0; t < 8000; t += 20) f.script->Arrive("noise", t);
  const uint32_t start = f.Now();
  EXPECT_FALSE(f.pgm.UploadGamma("g.csv"));
  EXPECT_EQ(console.out, kPress);
  EXPECT_EQ(f.script->WrittenText(), "");
  // The upload gives up after about 5 seconds, before it prints the analysis text or writes a
  // byte. The upper bound leaves 200 ms of slack.
  EXPECT_GE(f.Now() - start, 5000u);
  EXPECT_LE(f.Now() - start, 5200u);
}

TEST(UploadGamma, ReplyToTheCommandThatNeverStopsEndsTheUpload) {
  WorkDir dir;
  dir.Write("g.csv", Lines(1024));
  ScriptedMicro f;
  CaptureConsole console;
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += "#ACK\r";
  f.script->OnWrite("#GAMMA 3 0\r", flood);
  // After the 10000 bytes of the flood, two more bytes follow every 20 ms up to 8 seconds, so the
  // reply does not pause long enough to count as finished.
  for (uint32_t t = 0; t < 8000; t += 20) f.script->OnWrite("#GAMMA 3 0\r", "zz", t);
  EXPECT_FALSE(f.pgm.UploadGamma("g.csv"));
  EXPECT_EQ(console.out, kAnalyse + kSending + kPress);
  EXPECT_EQ(f.script->WrittenText(), "#GAMMA 3 0\r");
}

struct ScanCase {
  const char* line;
  int64_t a, b, c;
};

class ScanLines : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanLines, ReadThreeNumbers) {
  // Starts from 9 so that a number the scan leaves unset is told apart from one it sets to 0.
  int64_t v[3] = {9, 9, 9};
  ScanGammaLine(GetParam().line, v);
  EXPECT_EQ(v[0], GetParam().a);
  EXPECT_EQ(v[1], GetParam().b);
  EXPECT_EQ(v[2], GetParam().c);
}

// One character of whatever kind separates two numbers, as "4x5y6z" shows, and blanks may stand
// before a number but not before the separator. The first number that cannot be read leaves itself
// and those after it at 0, so "1,,3" gives 1, 0, 0. A huge number is capped at 2 to the power of
// 40, which stays far outside the accepted range, and the scan goes on behind it.
INSTANTIATE_TEST_SUITE_P(Texts, ScanLines,
                         ::testing::Values(ScanCase{"1,2,3\n", 1, 2, 3}, ScanCase{"  7;8;9", 7, 8, 9},
                                           ScanCase{"+5,-6,7", 5, -6, 7}, ScanCase{"1, 2, 3", 1, 2, 3},
                                           ScanCase{"1,,3", 1, 0, 0}, ScanCase{"1 , 2", 1, 0, 0},
                                           ScanCase{"\n", 0, 0, 0}, ScanCase{"", 0, 0, 0},
                                           ScanCase{"abc", 0, 0, 0}, ScanCase{"4x5y6z", 4, 5, 6},
                                           ScanCase{"4,5", 4, 5, 0}, ScanCase{"4,5,", 4, 5, 0},
                                           ScanCase{"1,2,-", 1, 2, 0},
                                           ScanCase{"99999999999999999999,1,1", INT64_C(1) << 40, 1, 1}));

}  // namespace
