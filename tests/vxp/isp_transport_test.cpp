// SendISP, ReadISPAnswer and SendMicro on scripted byte streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/capture_console.h"
#include "tests/support/scripted_port.h"
#include "tests/vxp/isp_test_frame.h"
#include "vxp/viper_pgm.h"

namespace {

// Checks how ViperPgm talks over a link whose reads are scripted: which bytes it writes, how long
// it waits, what it prints and what it returns. SendStatus and SendMicroOn each make a fresh
// ViperPgm on the test's ScriptedLink and send one fixed command. Answers and silent reads are
// queued beforehand and used up in that order, so a script must match the reads the code performs.
// The console texts are compared exactly, odd spellings included. This constant is the mode status
// request as it crosses the wire.
const std::vector<uint8_t> kStatusFrame = {0x3D, 0x47, 0x5C, 0x30, 0x2A, 0x2A, 0xF8, 0x23, 0x0D};
// N is 1 here, so the answer is three words and the checksum 0xE8C9 that TestFrame adds, 11 bytes
// as a frame.
const std::vector<uint16_t> kStatusAnswer = {0x1632, 0x0005, 0x0100};

struct Sent {
  int result;
  uint16_t answer[ViperPgm::kMaxWords];
};

// The message array has full size, which leaves room for a checksum behind its two words. The
// answer starts zeroed, so a word that no answer fills reads 0.
Sent SendStatus(ScriptedLink& line, uint32_t waitMs = 0) {
  ViperPgm viper(&line.link);
  uint16_t message[ViperPgm::kMaxWords] = {kISPModeStatus, 0x0000};
  Sent s{0, {}};
  s.result = viper.SendISP(message, s.answer, waitMs);
  return s;
}

// Stops at the first NUL, so a stream holding a zero byte has to be given as a byte list.
std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

TEST(SendISP, WritesTheFrameAndTakesTheAnswer) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->AnswerRead(TestFrame(kStatusAnswer));
  const Sent s = SendStatus(line);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(line.script->WrittenBytes(), kStatusFrame);
  EXPECT_EQ(s.answer[0], 0x1632);
  EXPECT_EQ(s.answer[1], 0x0005);
  EXPECT_EQ(s.answer[2], 0x0100);
  EXPECT_EQ(console.out, "");
}

// A frame starts only where '=' is directly followed by 'G'. After "3D 3D" the second '=' still
// counts as a possible start, and a new "=G" inside an unfinished frame throws away what was
// collected, so the 0x1777 answer without its CR never surfaces.
TEST(SendISP, FindsTheFrameInNoise) {
  const std::vector<uint8_t> frame = TestFrame(kStatusAnswer);
  const std::vector<uint8_t> other = TestFrame({0x1777, 0x1111, 0x2222});
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
  } cases[] = {
      {"noise first", Cat(Bytes("xyz\r\n#OK"), frame)},
      {"lone = then another byte", Cat(Bytes("=A=\r"), frame)},
      {"3D 3D 47 starts a frame", Cat({0x3D}, frame)},
      {"second =G starts over", Cat(std::vector<uint8_t>(other.begin(), other.end() - 1), frame)},
  };
  for (const auto& c : cases) {
    ScriptedLink line;
    CaptureConsole console;
    line.script->AnswerRead(c.stream);
    const Sent s = SendStatus(line);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.answer[0], 0x1632) << c.what;
    EXPECT_EQ(s.answer[1], 0x0005) << c.what;
    EXPECT_EQ(console.out, "") << c.what;
  }
}

// Each silent read prints one retry line, but the written bytes still hold a single frame: a
// time-out repeats the read alone.
TEST(SendISP, RetriesTheReadNotTheCommand) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->SilentReads(3);
  line.script->AnswerRead(TestFrame(kStatusAnswer));
  EXPECT_EQ(SendStatus(line).result, 1);
  EXPECT_EQ(line.script->WrittenBytes(), kStatusFrame) << "sent once";
  std::string expected;
  for (int i = 0; i < 3; ++i) expected += "\nTimeout. Retry...SendISP\n";
  EXPECT_EQ(console.out, expected);
}

// One read and ten retries make eleven; the last prints the exit text instead of a retry line.
// Twenty silent reads are queued so that the limit comes from SendISP and not from the script
// running out.
TEST(SendISP, GivesUpAfterElevenReads) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->SilentReads(20);
  EXPECT_EQ(SendStatus(line).result, 0);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "\nTimeout. Retry...SendISP\n";
  expected += "\nUnable to send command. Exit.SendISP\n";
  EXPECT_EQ(console.out, expected);
  EXPECT_EQ(line.script->reads, 11u);
}

// The answer is ready, yet a failed write ends the call before any read. Nothing is printed, so
// only the result 0 tells the caller.
TEST(SendISP, FailedWriteIsSilent) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->failWritesFrom = 0;
  line.script->AnswerRead(TestFrame(kStatusAnswer));
  EXPECT_EQ(SendStatus(line).result, 0);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(line.script->reads, 0u);
}

// The answer is queued from the start, so the time measured is the wait itself. The upper bound
// shows that it is spent once and that no read times out after it.
TEST(SendISP, WaitsBeforeReading) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->AnswerRead(TestFrame(kStatusAnswer));
  const uint32_t start = GetTick();
  EXPECT_EQ(SendStatus(line, 20000).result, 1);
  EXPECT_GE(GetTick() - start, 20000u);
  EXPECT_LT(GetTick() - start, 20100u);
}

// A refusal carries the code 0x002 in its first word and the refused command in its second; a
// second word other than the sent command adds the unknown command line. A third word of 0x1234
// adds the GSPI line. Earlier time-outs change the text: after four the request and the answer are
// both printed under "NACK received", after five only the answer under "Unable to send command".
TEST(SendISP, RefusalsAndTheirMessages) {
  const std::string request = "0x0632 0x0000 0xf9ce \n";
  struct Case {
    const char* what;
    std::vector<uint16_t> answer;
    int timeouts;
    std::string out;
  } cases[] = {
      {"nack",
       {0x1002, 0x0632, 0x0000},
       0,
       "\nNACK received. Retry ... \n" + request + "0x1002 0x0632 0x0000 0xe9cc \n"},
      {"nack of another command",
       {0x1002, 0x0501, 0x0000},
       0,
       "\nNACK received. Retry ... \n" + request + "0x1002 0x0501 0x0000 0xeafd \n" +
           "\nNACK on unknown command. 0x0501 != 0x0632\n"},
      {"gspi time-out",
       {0x1002, 0x0632, 0x1234},
       0,
       "\nGSPI Timeout\n\nNACK received. Retry ... \n" + request + "0x1002 0x0632 0x1234 0xd798 \n"},
      {"echo of the command word",
       {0x0632, 0x0000},
       0,
       "\nNACK received. Retry ... \n" + request + request + "\nNACK on unknown command. 0x0000 != 0x0632\n"},
      {"nack after five time-outs",
       {0x1002, 0x0632, 0x0000},
       5,
       std::string() +
           "\nTimeout. Retry...SendISP\n\nTimeout. Retry...SendISP\n\nTimeout. Retry...SendISP\n" +
           "\nTimeout. Retry...SendISP\n\nTimeout. Retry...SendISP\n" +
           "\nUnable to send command. Exit.\n0x1002 0x0632 0x0000 0xe9cc \n"},
      {"nack after four time-outs",
       {0x1002, 0x0632, 0x0000},
       4,
       std::string() +
           "\nTimeout. Retry...SendISP\n\nTimeout. Retry...SendISP\n\nTimeout. Retry...SendISP\n" +
           "\nTimeout. Retry...SendISP\n\nNACK received. Retry ... \n" + request +
           "0x1002 0x0632 0x0000 0xe9cc \n"},
  };
  for (const auto& c : cases) {
    ScriptedLink line;
    CaptureConsole console;
    line.script->SilentReads(c.timeouts);
    line.script->AnswerRead(TestFrame(c.answer));
    EXPECT_EQ(SendStatus(line).result, 0) << c.what;
    EXPECT_EQ(console.out, c.out) << c.what;
  }
}

// A damaged answer may be a refusal with a flipped bit: it counts as refused, whatever
// its code, so the callers' recovery re-sends or re-reads.
TEST(SendISP, DamagedAnswerCountsAsRefused) {
  const std::string request = "0x0632 0x0000 0xf9ce \n";
  // In the first case the words 0x1632, 0x0005 and 0x1234 would need 0xD795, not 0xBEEF. In the
  // second, 0xE9CC fits 0x1002, so with 0x1003 the sum is 1 instead of 0. In the third, N = 2 asks
  // for five words, 10 bytes, but four words, 8 bytes, arrive; the checksum does add up there, so
  // only the length gives the damage away.
  struct Case {
    const char* what;
    std::vector<uint8_t> frame;
    std::string out;
  } cases[] = {
      {"bad checksum", TestFrame({0x1632, 0x0005, 0x1234, 0xBEEF}, false),
       "\nBad checksum\n\nGSPI Timeout\n\nNACK received. Retry ... \n" + request +
           "0x1632 0x0005 0x1234 0xbeef \n\nNACK on unknown command. 0x0005 != 0x0632\n"},
      // A Nack whose code 0x002 lost a bit: 0x003 reads as no refusal.
      {"nack with a flipped bit", TestFrame({0x1003, 0x0632, 0x0000, 0xE9CC}, false),
       "\nBad checksum\n\nNACK received. Retry ... \n" + request + "0x1003 0x0632 0x0000 0xe9cc \n"},
      // N = 2 claimed, but only N = 1 words sent.
      {"length disagrees with N", TestFrame({0x2632, 0x0005, 0x0000}),
       "\n8 - 10 , Incompatible reception with command.\n\nNACK received. Retry ... \n" + request +
           "0x2632 0x0005 0x0000 0xd9c9 0x0000 \n\nNACK on unknown command. 0x0005 != 0x0632\n"},
  };
  for (const auto& c : cases) {
    ScriptedLink line;
    CaptureConsole console;
    line.script->AnswerRead(c.frame);
    const Sent s = SendStatus(line);
    EXPECT_EQ(s.result, 0) << c.what;
    EXPECT_EQ(console.out, c.out) << c.what;
  }
}

TEST(SendISP, ShortAnswerLeavesItsMissingWordsAtZero) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->AnswerRead(TestFrame({0x2632, 0x0005, 0x0000}));
  const Sent s = SendStatus(line);
  // The frame fills words 0 to 3. N = 2 puts the checksum at index 4, which no received byte
  // reaches.
  EXPECT_EQ(s.answer[4], 0);
}

// Everything but the CR is there in time, but the frame counts only once the CR is in. At 3100 ms
// that is too late and the result is 0, not the length of the part received; the next test shows
// 2800 ms to be early enough.
TEST(ReadISPAnswer, AFrameCompletedAfterTheDeadlineIsATimeout) {
  ScriptedLink line;
  CaptureConsole console;
  ViperPgm viper(&line.link);
  const std::vector<uint8_t> frame = TestFrame(kStatusAnswer);
  line.script->AnswerRead(std::vector<uint8_t>(frame.begin(), frame.end() - 1));
  line.script->AnswerRead({'\r'}, 3100);
  uint8_t buffer[ViperPgm::kAnswerBufferSize];
  EXPECT_EQ(viper.ReadISPAnswer(buffer), 0);
}

TEST(ReadISPAnswer, AFrameWithinTheDeadlineIsWhole) {
  ScriptedLink line;
  ViperPgm viper(&line.link);
  const std::vector<uint8_t> frame = TestFrame(kStatusAnswer);
  line.script->AnswerRead(std::vector<uint8_t>(frame.begin(), frame.end() - 1));
  line.script->AnswerRead({'\r'}, 2800);
  uint8_t buffer[ViperPgm::kAnswerBufferSize];
  // The length and the buffer cover the whole frame, with "=G" and the CR still in place.
  ASSERT_EQ(viper.ReadISPAnswer(buffer), static_cast<int>(frame.size()));
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + frame.size()), frame);
}

// The stream has 402 bytes and no CR, so only the buffer's size can end the frame. The 16 bytes of
// 0xEE behind the allowed size show any write past it.
TEST(ReadISPAnswer, EndsAnEndlessFrameWithinItsBuffer) {
  ScriptedLink line;
  ViperPgm viper(&line.link);
  line.script->AnswerRead(Cat({'=', 'G'}, std::vector<uint8_t>(400, 'a')));
  uint8_t buffer[ViperPgm::kAnswerBufferSize + 16];
  std::memset(buffer, 0xEE, sizeof buffer);
  const int n = viper.ReadISPAnswer(buffer);
  EXPECT_GE(n, 255);
  EXPECT_LE(n, ViperPgm::kAnswerBufferSize);
  for (size_t i = ViperPgm::kAnswerBufferSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
}

// 0x2A decodes to 0, so the first word is 0 and N is 0. That calls for three words, 6 bytes, far
// fewer than were received.
TEST(SendISP, SurvivesAnEndlessFrame) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->AnswerRead(Cat({'=', 'G'}, std::vector<uint8_t>(400, 0x2A)));
  EXPECT_EQ(SendStatus(line).result, 0);  // its length disagrees with its N
  EXPECT_NE(console.out.find("Incompatible reception with command."), std::string::npos);
}

int SendMicroOn(ScriptedLink& line) {
  ViperPgm viper(&line.link);
  return viper.SendMicro("=MA\r", 4);
}

// After "=M" the very next byte decides: '*' accepts, '~' refuses, and anything else is an invalid
// answer, even another '='. Before that, a doubled '=' or a false start such as "=Q" is skipped.
TEST(SendMicro, Acknowledgements) {
  struct Case {
    std::vector<uint8_t> answer;
    int result;
    std::string out;
  } cases[] = {
      {{0x3D, 0x4D, 0x2A}, 1, ""},
      {{0x3D, 0x3D, 0x4D, 0x2A}, 1, ""},
      {{'x', '=', 'Q', '=', 'M', '*'}, 1, ""},
      {{0x3D, 0x4D, 0x7E}, 0, "\nInvalid command from micro ...\n=MA\r\n\nfailed send command."},
      {{0x3D, 0x4D, 0x3D}, 0, "\nInvalid answer from micro ... =\n=MA\r\n\nfailed send command."},
      {{0x3D, 0x4D, 0x78}, 0, "\nInvalid answer from micro ... x\n=MA\r\n\nfailed send command."},
  };
  for (const auto& c : cases) {
    ScriptedLink line;
    CaptureConsole console;
    line.script->SilentReads();  // ends the drain
    line.script->AnswerRead(c.answer);
    EXPECT_EQ(SendMicroOn(line), c.result) << console.out;
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(line.script->WrittenBytes(), Bytes("=MA\r"));
  }
}

// Taken as the answer, the stale "=M~" would be a refusal. The drain reads until a silent read, so
// the script needs one between the old bytes and the real answer, which comes 50 ms later.
TEST(SendMicro, DrainsStaleBytesFirst) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->AnswerRead(Bytes("=M~ stale"));  // must not count as the acknowledgement
  line.script->SilentReads();
  line.script->AnswerRead(Bytes("=M*"), 50);
  EXPECT_EQ(SendMicroOn(line), 1);
  EXPECT_EQ(console.out, "");
}

// Nothing is scripted, so every read is silent. Six waits of about 10 s give five retry lines and
// the final text, 60 s in all.
TEST(SendMicro, GivesUpAfterSixSilentWaits) {
  ScriptedLink line;
  CaptureConsole console;
  const uint32_t start = GetTick();
  EXPECT_EQ(SendMicroOn(line), 0);
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "\nTimeout. Retry...SEndMicro";
  expected += "\nUnable to send command. Exit. SendMicro\nfailed send command.";
  EXPECT_EQ(console.out, expected);
  const uint32_t elapsed = GetTick() - start;
  EXPECT_GE(elapsed, 60000u);
  EXPECT_LT(elapsed, 61500u);
}

// Bytes that come with the last read are looked at before the wait is given up, so no retry line
// appears. ReadISPAnswer differs: there a frame completed late is a time-out.
TEST(SendMicro, AnAnswerInTheLastReadStillCounts) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->SilentReads();
  line.script->AnswerRead(Bytes("=M*"), 10050);  // arrives with the read that passes the deadline
  EXPECT_EQ(SendMicroOn(line), 1);
  EXPECT_EQ(console.out, "");
}

// The one line printed is the general failure text, without a retry, because no answer is awaited
// after a failed write.
TEST(SendMicro, FailedWrite) {
  ScriptedLink line;
  CaptureConsole console;
  line.script->failWritesFrom = 0;
  EXPECT_EQ(SendMicroOn(line), 0);
  EXPECT_EQ(console.out, "\nfailed send command.");
}

}  // namespace
