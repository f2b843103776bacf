/*
 * Drives SendCommand and ReadAnswer of MicroPgm against a scripted card with its own clock. A test
 * scripts what arrives, by time or in reply to the written command, then makes the call and
 * compares result, answer buffer, written bytes and elapsed time. SendCommand discards pending
 * input, sends the command and waits through up to four answer reads; it returns 1 for an answer
 * and 0 otherwise. ReadAnswer is a single such read: 4 means a finished answer, 2 that the
 * deadline passed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/micro/sim_fixture.h"

namespace {

const char kCmd[] = "#DEVTYPE\r";
constexpr int32_t kCmdLen = 9;

std::string Answer(const char* a) { return std::string(a); }

TEST(SendCommand, IgnoresNoiseBeforeTheAnswer) {
  ScriptedMicro f;
  f.script->OnWrite(kCmd, "ok\r\n#ACK\r");
  char answer[MicroPgm::kAnswerSize];
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 1);
  EXPECT_EQ(Answer(answer), "#ACK\r");
  EXPECT_EQ(f.script->WrittenText(), kCmd);
}

TEST(SendCommand, SendsEachByteInAWriteOfItsOwn) {
  ScriptedMicro f;
  f.script->OnWrite(kCmd, "#ACK\r");
  char answer[MicroPgm::kAnswerSize];
  ASSERT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 1);
  EXPECT_EQ(f.script->WriteSizes(), std::vector<uint32_t>(9, 1u));
}

TEST(SendCommand, TwoAnswersInOneReadGiveTheFirstCutShort) {
  ScriptedMicro f;
  // The second '#' closes the first answer although no carriage return has come; the text after it
  // is dropped and the call still succeeds.
  f.script->OnWrite(kCmd, "#ACK#NACK\r");
  char answer[MicroPgm::kAnswerSize];
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 1);
  EXPECT_EQ(Answer(answer), "#ACK");
}

TEST(SendCommand, FortyCharactersAndCrFillFortyTwoBytes) {
  ScriptedMicro f;
  const std::string forty = "#" + std::string(39, 'Q');
  f.script->OnWrite(kCmd, forty + "\r");
  char answer[MicroPgm::kAnswerSize];
  std::memset(answer, 'x', sizeof answer);
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 1);
  EXPECT_EQ(Answer(answer), forty + "\r");
  // The 40 characters take indexes 0 to 39, the carriage return 40 and the terminator 41; the 'x'
  // left at 42 shows that nothing is written beyond them.
  EXPECT_EQ(answer[41], '\0');
  EXPECT_EQ(answer[42], 'x');
}

TEST(SendCommand, TooLongAnswerFailsAfterASingleRead) {
  ScriptedMicro f;
  f.script->OnWrite(kCmd, "#" + std::string(40, 'Q') + "\r");
  char answer[MicroPgm::kAnswerSize];
  const uint32_t start = f.Now();
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 0);
  EXPECT_EQ(Answer(answer), "#" + std::string(39, 'Q'));
  // One discarding read and one answer read, no waiting for further answers.
  EXPECT_LE(f.Now() - start, 200u);
  EXPECT_EQ(f.script->reads, 2u);
  EXPECT_EQ(f.script->WrittenText(), kCmd);
}

TEST(SendCommand, SilentCardCostsFourAnswerReadsAndOneSend) {
  ScriptedMicro f;
  char answer[MicroPgm::kAnswerSize];
  const uint32_t start = f.Now();
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 0);
  const uint32_t took = f.Now() - start;
  EXPECT_GT(took, 8000u);
  // Each of the four reads may overrun its 2000 ms deadline by up to 100 ms, and the discarding
  // read before the command adds at most 100 ms.
  EXPECT_LE(took, 8000u + 100u + 4 * 100u);
  EXPECT_EQ(f.script->WrittenText(), kCmd);
  EXPECT_EQ(Answer(answer), "");
}

TEST(SendCommand, LateAnswerIsCollectedWithoutResendingUntilTheWaitEnds) {
  // 3000 ms falls into the second answer read and 7000 ms into the fourth; 9000 ms lies beyond the
  // longest wait, about 8500 ms.
  struct Case {
    uint32_t afterMs;
    const char* reply;
    int result;
  } cases[] = {
      {3000, "#DEVTYPE HDMITOSDI\r", 1},
      {7000, "#LATE\r", 1},
      {9000, "#LATE\r", 0},
  };
  for (const Case& c : cases) {
    ScriptedMicro f;
    f.script->OnWrite(kCmd, c.reply, c.afterMs);
    char answer[MicroPgm::kAnswerSize];
    EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), c.result) << c.afterMs;
    if (c.result == 1) {
      EXPECT_EQ(Answer(answer), c.reply) << c.afterMs;
    }
    EXPECT_EQ(f.script->WrittenText(), kCmd) << c.afterMs;
  }
}

TEST(SendCommand, DiscardsWhatArrivedBeforeTheCommand) {
  ScriptedMicro f;
  f.script->Arrive("#DEVTYPE SDITODVI\r");
  f.script->OnWrite(kCmd, "#DEVTYPE DVITOSDI\r", 50);
  char answer[MicroPgm::kAnswerSize];
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 1);
  EXPECT_EQ(Answer(answer), "#DEVTYPE DVITOSDI\r");
}

TEST(SendCommand, AChattyCardDelaysTheCommandByAtMostTheDiscardTime) {
  ScriptedMicro f;
  // A character each 50 ms for 6 s keeps the input from falling quiet, so only the discard's own
  // 2000 ms limit lets the command out.
  for (uint32_t t = 0; t < 6000; t += 50) f.script->Arrive("z", t);
  char answer[MicroPgm::kAnswerSize];
  const uint32_t start = f.Now();
  f.pgm.SendCommand(kCmd, kCmdLen, answer);
  const std::vector<uint32_t> sent = f.script->TimesOf(kCmd);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_GE(sent[0] - start, 2000u);
  EXPECT_LE(sent[0] - start, 2100u);
}

TEST(SendCommand, FailedWriteEndsAtOnce) {
  ScriptedMicro f;
  f.script->writesBeforeFailure = 3;
  char answer[MicroPgm::kAnswerSize];
  const uint32_t start = f.Now();
  EXPECT_EQ(f.pgm.SendCommand(kCmd, kCmdLen, answer), 0);
  EXPECT_EQ(f.script->WrittenText(), "#DE");
  EXPECT_LE(f.Now() - start, 100u);  // only the discarding read
}

TEST(ReadAnswer, EachCallHasItsOwnDeadline) {
  ScriptedMicro f;
  char answer[MicroPgm::kAnswerSize];
  for (int call = 0; call < 2; ++call) {
    const uint32_t start = f.Now();
    EXPECT_EQ(f.pgm.ReadAnswer(answer), 2);
    EXPECT_GT(f.Now() - start, 2000u);
    EXPECT_LE(f.Now() - start, 2100u);
  }
}

TEST(ReadAnswer, TimedOutAnswerKeepsWhatCame) {
  ScriptedMicro f;
  f.script->Arrive("noise#PART", 500);
  char answer[MicroPgm::kAnswerSize];
  EXPECT_EQ(f.pgm.ReadAnswer(answer), 2);
  EXPECT_EQ(Answer(answer), "#PART");
}

TEST(ReadAnswer, AnswerEndingInTheReadPastTheDeadlineCounts) {
  ScriptedMicro f;
  // The read begun before the 2000 ms deadline is still waiting when the carriage return comes at
  // 2050 ms, so the answer counts as finished.
  f.script->Arrive("#ACK", 1990);
  f.script->Arrive("\r", 2050);
  char answer[MicroPgm::kAnswerSize];
  EXPECT_EQ(f.pgm.ReadAnswer(answer), 4);
  EXPECT_EQ(Answer(answer), "#ACK\r");
}

TEST(ReadAnswer, StartsWithAnEmptyAnswer) {
  ScriptedMicro f;
  char answer[MicroPgm::kAnswerSize] = "#STALE\r";
  EXPECT_EQ(f.pgm.ReadAnswer(answer), 2);
  EXPECT_EQ(Answer(answer), "");
}

// Just before the tick counter wraps, the deadline still lies 2000 ms ahead.
TEST(ReadAnswer, DeadlineHoldsAcrossTheTickWrap) {
  // The start is 1024 ticks before the wrap, so the first deadline, 0xFFFFFC00 + 2000, wraps to
  // 976. A plain comparison of tick values would take it as already passed. The second call runs
  // wholly after the wrap.
  ScriptedMicro f(0xFFFFFC00u);
  char answer[MicroPgm::kAnswerSize];
  const uint32_t start = f.Now();
  EXPECT_EQ(f.pgm.ReadAnswer(answer), 2);
  EXPECT_GT(static_cast<uint32_t>(f.Now() - start), 2000u);
  f.script->Arrive("#ACK\r", 1500);
  EXPECT_EQ(f.pgm.ReadAnswer(answer), 4);
}

}  // namespace
