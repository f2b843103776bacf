// SendISP, ReadISPAnswer and SendMicro on scripted byte streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/capture_console.h"
#include "tests/vxp/script_port.h"
#include "vxp/viper_pgm.h"

namespace {

const std::vector<uint8_t> kStatusFrame = {0x3D, 0x47, 0x5C, 0x30, 0x2A, 0x2A, 0xF8, 0x23, 0x0D};
const std::vector<uint16_t> kStatusAnswer = {0x1632, 0x0005, 0x0100};

struct Sent {
  int result;
  uint16_t answer[ViperPgm::kMaxWords];
};

Sent SendStatus(ScriptLink& link, uint32_t waitMs = 0) {
  ViperPgm viper(&link.port);
  uint16_t message[ViperPgm::kMaxWords] = {kISPModeStatus, 0x0000};
  Sent s{0, {}};
  s.result = viper.SendISP(message, s.answer, waitMs);
  return s;
}

std::vector<uint8_t> Bytes(const char* text) {
  return std::vector<uint8_t>(text, text + std::char_traits<char>::length(text));
}

TEST(SendISP, WritesTheFrameAndTakesTheAnswer) {
  ScriptLink link;
  CaptureConsole console;
  link.Answer(TestFrame(kStatusAnswer));
  const Sent s = SendStatus(link);
  EXPECT_EQ(s.result, 1);
  EXPECT_EQ(link.script->written, kStatusFrame);
  EXPECT_EQ(s.answer[0], 0x1632);
  EXPECT_EQ(s.answer[1], 0x0005);
  EXPECT_EQ(s.answer[2], 0x0100);
  EXPECT_EQ(console.out, "");
}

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
    ScriptLink link;
    CaptureConsole console;
    link.Answer(c.stream);
    const Sent s = SendStatus(link);
    EXPECT_EQ(s.result, 1) << c.what;
    EXPECT_EQ(s.answer[0], 0x1632) << c.what;
    EXPECT_EQ(s.answer[1], 0x0005) << c.what;
    EXPECT_EQ(console.out, "") << c.what;
  }
}

TEST(SendISP, RetriesTheReadNotTheCommand) {
  ScriptLink link;
  CaptureConsole console;
  link.Silence(3);
  link.Answer(TestFrame(kStatusAnswer));
  EXPECT_EQ(SendStatus(link).result, 1);
  EXPECT_EQ(link.script->written, kStatusFrame) << "sent once";
  std::string expected;
  for (int i = 0; i < 3; ++i) expected += "\nTimeout. Retry...SendISP\n";
  EXPECT_EQ(console.out, expected);
}

TEST(SendISP, GivesUpAfterElevenReads) {
  ScriptLink link;
  CaptureConsole console;
  link.Silence(20);
  EXPECT_EQ(SendStatus(link).result, 0);
  std::string expected;
  for (int i = 0; i < 10; ++i) expected += "\nTimeout. Retry...SendISP\n";
  expected += "\nUnable to send command. Exit.SendISP\n";
  EXPECT_EQ(console.out, expected);
  EXPECT_EQ(link.script->reads, 11);
}

TEST(SendISP, FailedWriteIsSilent) {
  ScriptLink link;
  CaptureConsole console;
  link.script->writeFails = true;
  link.Answer(TestFrame(kStatusAnswer));
  EXPECT_EQ(SendStatus(link).result, 0);
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(link.script->reads, 0);
}

TEST(SendISP, WaitsBeforeReading) {
  ScriptLink link;
  CaptureConsole console;
  link.Answer(TestFrame(kStatusAnswer));
  const uint32_t start = GetTick();
  EXPECT_EQ(SendStatus(link, 20000).result, 1);
  EXPECT_GE(GetTick() - start, 20000u);
  EXPECT_LT(GetTick() - start, 20100u);
}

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
    ScriptLink link;
    CaptureConsole console;
    link.Silence(c.timeouts);
    link.Answer(TestFrame(c.answer));
    EXPECT_EQ(SendStatus(link).result, 0) << c.what;
    EXPECT_EQ(console.out, c.out) << c.what;
  }
}

// A damaged answer may be a refusal with a flipped bit: it counts as refused, whatever
// its code, so the callers' recovery re-sends or re-reads.
TEST(SendISP, DamagedAnswerCountsAsRefused) {
  const std::string request = "0x0632 0x0000 0xf9ce \n";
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
    ScriptLink link;
    CaptureConsole console;
    link.Answer(c.frame);
    const Sent s = SendStatus(link);
    EXPECT_EQ(s.result, 0) << c.what;
    EXPECT_EQ(console.out, c.out) << c.what;
  }
}

TEST(SendISP, ShortAnswerLeavesItsMissingWordsAtZero) {
  ScriptLink link;
  CaptureConsole console;
  link.Answer(TestFrame({0x2632, 0x0005, 0x0000}));
  const Sent s = SendStatus(link);
  EXPECT_EQ(s.answer[4], 0);
}

TEST(ReadISPAnswer, AFrameCompletedAfterTheDeadlineIsATimeout) {
  ScriptLink link;
  CaptureConsole console;
  ViperPgm viper(&link.port);
  const std::vector<uint8_t> frame = TestFrame(kStatusAnswer);
  link.Answer(std::vector<uint8_t>(frame.begin(), frame.end() - 1));
  link.Answer({'\r'}, 3100);
  uint8_t buffer[ViperPgm::kAnswerBufferSize];
  EXPECT_EQ(viper.ReadISPAnswer(buffer), 0);
}

TEST(ReadISPAnswer, AFrameWithinTheDeadlineIsWhole) {
  ScriptLink link;
  ViperPgm viper(&link.port);
  const std::vector<uint8_t> frame = TestFrame(kStatusAnswer);
  link.Answer(std::vector<uint8_t>(frame.begin(), frame.end() - 1));
  link.Answer({'\r'}, 2800);
  uint8_t buffer[ViperPgm::kAnswerBufferSize];
  ASSERT_EQ(viper.ReadISPAnswer(buffer), static_cast<int>(frame.size()));
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + frame.size()), frame);
}

TEST(ReadISPAnswer, EndsAnEndlessFrameWithinItsBuffer) {
  ScriptLink link;
  ViperPgm viper(&link.port);
  link.Answer(Cat({'=', 'G'}, std::vector<uint8_t>(400, 'a')));
  uint8_t buffer[ViperPgm::kAnswerBufferSize + 16];
  std::memset(buffer, 0xEE, sizeof buffer);
  const int n = viper.ReadISPAnswer(buffer);
  EXPECT_GE(n, 255);
  EXPECT_LE(n, ViperPgm::kAnswerBufferSize);
  for (size_t i = ViperPgm::kAnswerBufferSize; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xEE) << i;
}

TEST(SendISP, SurvivesAnEndlessFrame) {
  ScriptLink link;
  CaptureConsole console;
  link.Answer(Cat({'=', 'G'}, std::vector<uint8_t>(400, 0x2A)));
  EXPECT_EQ(SendStatus(link).result, 0);  // its length disagrees with its N
  EXPECT_NE(console.out.find("Incompatible reception with command."), std::string::npos);
}

int SendMicroOn(ScriptLink& link) {
  ViperPgm viper(&link.port);
  return viper.SendMicro("=MA\r", 4);
}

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
    ScriptLink link;
    CaptureConsole console;
    link.Silence();  // ends the drain
    link.Answer(c.answer);
    EXPECT_EQ(SendMicroOn(link), c.result) << console.out;
    EXPECT_EQ(console.out, c.out);
    EXPECT_EQ(link.script->written, Bytes("=MA\r"));
  }
}

TEST(SendMicro, DrainsStaleBytesFirst) {
  ScriptLink link;
  CaptureConsole console;
  link.Answer(Bytes("=M~ stale"));  // must not count as the acknowledgement
  link.Silence();
  link.Answer(Bytes("=M*"), 50);
  EXPECT_EQ(SendMicroOn(link), 1);
  EXPECT_EQ(console.out, "");
}

TEST(SendMicro, GivesUpAfterSixSilentWaits) {
  ScriptLink link;
  CaptureConsole console;
  const uint32_t start = GetTick();
  EXPECT_EQ(SendMicroOn(link), 0);
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += "\nTimeout. Retry...SEndMicro";
  expected += "\nUnable to send command. Exit. SendMicro\nfailed send command.";
  EXPECT_EQ(console.out, expected);
  const uint32_t elapsed = GetTick() - start;
  EXPECT_GE(elapsed, 60000u);
  EXPECT_LT(elapsed, 61500u);
}

TEST(SendMicro, AnAnswerInTheLastReadStillCounts) {
  ScriptLink link;
  CaptureConsole console;
  link.Silence();
  link.Answer(Bytes("=M*"), 10050);  // arrives with the read that passes the deadline
  EXPECT_EQ(SendMicroOn(link), 1);
  EXPECT_EQ(console.out, "");
}

TEST(SendMicro, FailedWrite) {
  ScriptLink link;
  CaptureConsole console;
  link.script->writeFails = true;
  EXPECT_EQ(SendMicroOn(link), 0);
  EXPECT_EQ(console.out, "\nfailed send command.");
}

}  // namespace
