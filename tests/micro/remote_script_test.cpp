/*
 * Tests the running of a script file whose lines are commands for the card, waits, key pauses,
 * messages or comments, told apart by their first character. RunOnCard covers the plain cases: it
 * writes the script, runs it against a simulated card and returns copies of the results. Tests
 * that depend on exact bytes or on time use ScriptedMicro instead. The expected output starts with
 * kBanner once a script has been opened, goes on with one text per command or message, and closes
 * with Summary unless a write or read fails.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif

#include "micro/script_file.h"
#include "tests/micro/sim_fixture.h"
#include "tests/support/work_dir.h"

namespace {

const std::string kBanner = "\n->Remote Function...Now executing the function in the remote.txt file...\n";
const std::string kAck = "\nACK received...\n";
// Printed for a refused command and also for one without a usable answer; only the summary tells
// the two apart.
const std::string kNack = "\nNACK received...\n";

// The answers are counted separately from both results, so acks and nacks may add up to less. A
// "#" followed by some other letter, or by nothing in time, raises only the answers.
std::string Summary(int acks, int nacks, int answers) {
  return "\n->ACK : " + std::to_string(acks) + " / " + std::to_string(answers) +
         "  \n->NACK : " + std::to_string(nacks) + " / " + std::to_string(answers) + "  \nEnd of remote.txt";
}

struct ScriptRun {
  bool ok;
  std::string out;
  std::vector<std::string> commands;
  int keyReads;
};

ScriptRun RunOnCard(const std::string& script, const cardsim::CardConfig& config = cardsim::CardConfig()) {
  WorkDir dir;
  dir.Write("remote.txt", script);
  SimCard card(config);
  CaptureConsole console;
  const bool ok = card.pgm.RunRemoteScript("remote.txt");
  // All members are copies, so they stay valid after the card and the console of this function are
  // gone.
  return {ok, console.out, card.Card().script.commands, console.keyReads};
}

TEST(RunRemoteScript, TwoAcknowledgedCommands) {
  const ScriptRun r = RunOnCard("#SET A 1\n#SET B 2\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, kBanner + kAck + kAck + Summary(2, 0, 2));
  EXPECT_EQ(r.commands, (std::vector<std::string>{"#SET A 1", "#SET B 2"}));
}

TEST(RunRemoteScript, RefusalIsCountedAndTheScriptGoesOn) {
  cardsim::CardConfig config;
  config.script.refuse = {"#BAD"};
  const ScriptRun r = RunOnCard("#BAD\r\n#GOOD\r\n", config);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, kBanner + kNack + kAck + Summary(1, 1, 2));
  EXPECT_EQ(r.commands, (std::vector<std::string>{"#BAD", "#GOOD"}));
}

TEST(RunRemoteScript, UnansweredCommandIsNotCounted) {
  cardsim::CardConfig config;
  config.script.ignore = {"#MUTE"};
  const ScriptRun r = RunOnCard("#MUTE\n#TALK\n", config);
  // No answer makes the run fail although the summary shows no NACK, so the return value cannot be
  // derived from the printed counts.
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.out, kBanner + kNack + kAck + Summary(1, 0, 1));
}

struct TimingCase {
  const char* name;
  uint64_t delayMs;
  bool split;
  bool acked;
};

class AnswerTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(AnswerTiming, CountsWhatArrivesWithinFourSeconds) {
  cardsim::CardConfig config;
  config.script.answerDelayMs = GetParam().delayMs;
  config.script.split = GetParam().split;
  const ScriptRun r = RunOnCard("#ONE\n", config);
  EXPECT_EQ(r.ok, GetParam().acked);
  const std::string expected =
      GetParam().acked ? kAck + Summary(1, 0, 1) : kNack + Summary(0, 0, GetParam().split ? 1 : 0);
  EXPECT_EQ(r.out, kBanner + expected);
}

// SplitEndingTooLate starts at 3900 ms and has its second part 300 ms later, at 4200 ms, just
// beyond the four seconds.
INSTANTIATE_TEST_SUITE_P(Card, AnswerTiming,
                         ::testing::Values(TimingCase{"AtOnce", 0, false, true},
                                           TimingCase{"SplitBy300ms", 0, true, true},
                                           TimingCase{"ThreeSecondsLate", 3000, false, true},
                                           TimingCase{"SplitEndingTooLate", 3900, true, false},
                                           TimingCase{"FiveSecondsLate", 5000, false, false}),
                         [](const ::testing::TestParamInfo<TimingCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(RunRemoteScript, CommandGoesOutBetweenCarriageReturnsByteByByte) {
  WorkDir dir;
  dir.Write("remote.txt", "#LED 1\r\n");
  ScriptedMicro f;
  CaptureConsole console;
  f.script->OnWrite("#LED 1\r", "#ACK\r");
  EXPECT_TRUE(f.pgm.RunRemoteScript("remote.txt"));
  EXPECT_EQ(f.script->WrittenText(), "\r#LED 1\r");
  // One carriage return, the six characters of "#LED 1" and the closing carriage return make eight
  // writes of one byte.
  EXPECT_EQ(f.script->WriteSizes(), std::vector<uint32_t>(8, 1u));
  // A second's wait for a byte after the first CR, then the command.
  EXPECT_GE(f.script->written[1].at - f.script->written[0].at, 1000u + 20u);
  EXPECT_LE(f.script->written[1].at - f.script->written[0].at, 1000u + 20u + 100u);
}

TEST(RunRemoteScript, ByteAfterTheFirstCrIsDiscarded) {
  WorkDir dir;
  dir.Write("remote.txt", "#X\n");
  ScriptedMicro f;
  CaptureConsole console;
  // A stray "#A" in reply to the lone CR: only the "#" is read and thrown away,
  // its "A" must not count for the command.
  f.script->OnWrite("\r", "#", 5, false);
  f.script->OnWrite("#X\r", "#NACK\r");
  EXPECT_FALSE(f.pgm.RunRemoteScript("remote.txt"));
  EXPECT_EQ(console.out, kBanner + kNack + Summary(0, 1, 1));
  // The stray byte ends the one-second wait at once, so the command follows within 100 ms.
  EXPECT_LE(f.script->written[1].at - f.script->written[0].at, 100u);
}

TEST(RunRemoteScript, OnlyTheLetterAfterAHashDecides) {
  WorkDir dir;
  dir.Write("remote.txt", "#Q\n");
  ScriptedMicro f;
  CaptureConsole console;
  f.script->OnWrite("#Q\r", "x#?#ACK\r");
  EXPECT_TRUE(f.pgm.RunRemoteScript("remote.txt"));
  // "#?" counts as an answer but decides nothing, and the "x" is skipped. The "#A" behind them
  // acknowledges the command, which gives 1 of 2.
  EXPECT_EQ(console.out, kBanner + kAck + Summary(1, 0, 2));
}

TEST(RunRemoteScript, FailedWriteEndsWithoutSummary) {
  WorkDir dir;
  dir.Write("remote.txt", "#ABCDEF\n#NEXT\n");
  ScriptedMicro f;
  CaptureConsole console;
  // The leading carriage return plus three characters: the write of "C" fails. The rest of the
  // line and the next command are then not sent.
  f.script->writesBeforeFailure = 1 + 3;
  EXPECT_FALSE(f.pgm.RunRemoteScript("remote.txt"));
  EXPECT_EQ(console.out, kBanner);
  EXPECT_EQ(f.script->WrittenText(), "\r#AB");
}

TEST(RunRemoteScript, LongLineIsTakenInPieces) {
  // One piece holds 253 characters, here "#" and 252 letters. The remaining 47 start with "#"
  // again and so run as a command of their own.
  const std::string first = "#" + std::string(252, 'a');
  const std::string rest = "#" + std::string(46, 'b');
  const ScriptRun r = RunOnCard(first + rest + "\n");
  EXPECT_EQ(r.commands, (std::vector<std::string>{first, rest}));
  EXPECT_EQ(r.out, kBanner + kAck + kAck + Summary(2, 0, 2));
}

TEST(RunRemoteScript, RestOfALongLineIsJudgedByItsFirstCharacter) {
  const std::string first = "#" + std::string(252, 'a');
  const std::string rest = "@" + std::string(46, 'm');
  const ScriptRun r = RunOnCard(first + rest + "\n");
  EXPECT_EQ(r.commands, std::vector<std::string>{first});
  // The "@" makes the remainder a message, printed with a newline in front and its own line end
  // behind.
  EXPECT_EQ(r.out, kBanner + kAck + "\n" + std::string(46, 'm') + "\n" + Summary(1, 0, 1));
}

TEST(RunRemoteScript, MessageLinesArePrintedAsText) {
  const ScriptRun r = RunOnCard("@Hello %s %n %d\r\n@last");
  EXPECT_TRUE(r.ok);
  // Percent signs come out unchanged, so the text must not be used as a format string. The line
  // end is printed as it stands in the file, and the last line has none.
  EXPECT_EQ(r.out, kBanner + "\nHello %s %n %d\r\n" + "\nlast" + Summary(0, 0, 0));
}

TEST(RunRemoteScript, CommentsAndBlankLinesDoNothing) {
  // The last line has a "#", but its first character is a blank, which makes it a comment.
  const ScriptRun r = RunOnCard("% note\n\n\r\nplain text\n ;#not a command\n");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.out, kBanner + Summary(0, 0, 0));
  EXPECT_TRUE(r.commands.empty());
}

TEST(RunRemoteScript, KeyPauseWaitsForOneKeyAndBlanksThePrompt) {
  const ScriptRun r = RunOnCard("$\n");
  // The carriage return moves back to the start of the prompt, and the 53 spaces then cover it.
  EXPECT_EQ(r.out, kBanner + "\nPress a key to continue!\r" + std::string(53, ' ') + Summary(0, 0, 0));
  EXPECT_EQ(r.keyReads, 1);
}

struct WaitCase {
  const char* name;
  std::string script;
  uint32_t waitedMs;
  std::string printed;
};

class WaitLines : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitLines, WaitTheirTime) {
  WorkDir dir;
  dir.Write("remote.txt", GetParam().script);
  ScriptedMicro f;
  CaptureConsole console;
  const uint32_t start = f.Now();
  f.pgm.RunRemoteScript("remote.txt");
  // The scripts hold no commands, so the whole time that passes on the scripted clock comes from
  // the wait lines.
  EXPECT_EQ(f.Now() - start, GetParam().waitedMs);
  EXPECT_EQ(console.out, kBanner + GetParam().printed + Summary(0, 0, 0));
}

const std::string kRefused = "\nWait of -5 ms refused: it must lie between 0 and 3600000 ms.";

// A line without a number repeats the last accepted wait, 250 + 250 = 500 ms, or waits 0 ms if
// there was none. A refused number does not replace the stored one, so 30, refused, repeat gives
// 30 + 30 = 60 ms. One hour is the limit. Huge is reported as 1099511627776, 2 to the power of 40,
// because the number reader caps it there.
INSTANTIATE_TEST_SUITE_P(
    Scripts, WaitLines,
    ::testing::Values(WaitCase{"Number", "&250\n", 250, ""},
                      WaitCase{"RepeatsTheLastNumber", "&250\n&\n", 500, ""},
                      WaitCase{"NoNumberFirst", "&\n&x\n", 0, ""},
                      WaitCase{"SpacesBeforeTheNumber", "&   40ms\n", 40, ""},
                      WaitCase{"Negative", "&-5\n", 0, kRefused},
                      WaitCase{"NegativeKeepsTheLastValue", "&30\n&-5\n&\n", 60, kRefused},
                      WaitCase{"AboveAnHour", "&3600001\n", 0,
                               "\nWait of 3600001 ms refused: it must lie between 0 and 3600000 ms."},
                      WaitCase{"Huge", "&99999999999999999999\n", 0,
                               "\nWait of 1099511627776 ms refused: it must lie between 0 and 3600000 ms."}),
    [](const ::testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

TEST(RunRemoteScript, MissingFilePausesForAKey) {
  WorkDir dir;
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.RunRemoteScript("none.txt"));
  // The file is looked for before the banner is printed, so the banner is absent here.
  EXPECT_EQ(console.out, "\nFile none.txt doesn't exist.Press any key to continue . . . ");
  EXPECT_EQ(console.keyReads, 1);
}

TEST(RunRemoteScript, MissingFileNameIsPrintedAsText) {
  WorkDir dir;
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.RunRemoteScript("%s%n.txt"));
  EXPECT_EQ(console.out, "\nFile %s%n.txt doesn't exist.Press any key to continue . . . ");
}

// A folder, or a file whose read fails part-way, is no script: the load error and a
// failure, never a summary of nothing.
TEST(RunRemoteScript, UnreadableScriptIsALoadError) {
  WorkDir dir;
  dir.MakeDir("folder.txt");
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.RunRemoteScript("folder.txt"));
  EXPECT_EQ(console.out, "\nFile load error\n");
  EXPECT_EQ(card.Card().link.hostBytes, 0u);
}

#ifdef __linux__
TEST(RunRemoteScript, ReadFailingPartWayIsALoadError) {
  WorkDir dir;
  // Opens as a regular file; reading its first bytes fails with EIO.
  ASSERT_EQ(0, symlink("/proc/self/mem", "failing.txt"));
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.RunRemoteScript("failing.txt"));
  // The banner is there because opening succeeds and only the reading fails, in contrast to the
  // folder, which is refused before it.
  EXPECT_EQ(console.out, kBanner + "\nFile load error\n");
}
#endif

class BadScriptNames : public ::testing::TestWithParam<const char*> {};

TEST_P(BadScriptNames, AreRefusedWithoutAPause) {
  WorkDir dir;
  // The file exists and holds a valid command, so the name alone causes the refusal.
  dir.Write(GetParam(), "#X\n");
  SimCard card;
  CaptureConsole console;
  EXPECT_FALSE(card.pgm.RunRemoteScript(GetParam()));
  EXPECT_EQ(console.out, "\nBad REMOTE file");
  EXPECT_EQ(console.keyReads, 0);
  EXPECT_EQ(card.Card().link.hostBytes, 0u);
}

// The ending must be ".txt" in lower case, with the dot and with nothing behind it.
INSTANTIATE_TEST_SUITE_P(Names, BadScriptNames,
                         ::testing::Values("remote.TXT", "remote.csv", "txt", "remote.txt2"));

struct KindCase {
  const char* line;
  ScriptLineKind kind;
};

class LineKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(LineKinds, ByTheFirstCharacter) { EXPECT_EQ(KindOfScriptLine(GetParam().line), GetParam().kind); }

// Only the very first character counts: a "#" after a blank or after "%" does not make a command,
// and an empty line is a comment.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineKinds,
    ::testing::Values(KindCase{"#A\n", ScriptLineKind::Command}, KindCase{"$\n", ScriptLineKind::KeyPause},
                      KindCase{"&10\n", ScriptLineKind::Wait}, KindCase{"@hi\n", ScriptLineKind::Message},
                      KindCase{"%#A\n", ScriptLineKind::Comment}, KindCase{" #A\n", ScriptLineKind::Comment},
                      KindCase{"\n", ScriptLineKind::Comment}, KindCase{"", ScriptLineKind::Comment}));

TEST(CommandLength, StopsAtTheLineEnd) {
  EXPECT_EQ(CommandLength("#AB\r\n"), 3u);
  EXPECT_EQ(CommandLength("#AB\n"), 3u);
  EXPECT_EQ(CommandLength("#AB"), 3u);
  // A carriage return ends the command even in the middle of a line; the "B" behind it is not part
  // of it.
  EXPECT_EQ(CommandLength("#A\rB\n"), 2u);
}

}  // namespace
