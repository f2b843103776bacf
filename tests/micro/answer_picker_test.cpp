/*
 * Tests how one answer is picked out of a stream of received bytes: it starts at a '#' and ends at
 * a CR, an LF or the next '#'. Each table row feeds its reads in turn to one AnswerPicker and
 * compares the state, the text, the length and how much of the last read was examined. Two more
 * tests check that a finished picker takes nothing more and that a flood stays inside the buffer.
 */
#include "micro/answer_picker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct PickCase {
  const char* name;
  std::vector<std::string> reads;  // each fed on its own
  PickState state;
  std::string answer;
  // For "ok\r\n#ACK\r" this is 9: four bytes of noise and five of answer. Earlier reads are not
  // counted in.
  size_t lastConsumed;  // bytes of the last read examined
};

class PickerTable : public ::testing::TestWithParam<PickCase> {};

TEST_P(PickerTable, PicksTheAnswer) {
  const PickCase& c = GetParam();
  char answer[60];
  // Filled with 'x' so that the text compares equal only if the picker writes the terminating zero
  // itself, even when it has no answer.
  std::memset(answer, 'x', sizeof answer);
  AnswerPicker picker(answer);
  size_t consumed = 0;
  for (const std::string& r : c.reads) {
    consumed = picker.Feed(reinterpret_cast<const uint8_t*>(r.data()), r.size());
  }
  EXPECT_EQ(picker.State(), c.state);
  EXPECT_EQ(std::string(answer), c.answer);
  EXPECT_EQ(picker.Length(), c.answer.size());
  EXPECT_EQ(consumed, c.lastConsumed);
}

// Forty characters including the '#', the longest answer that fits before its line end.
const std::string k40 = "#" + std::string(39, 'a');

// A '#' that ends an answer is examined but not stored: "#ACK#NACK\r" gives "#ACK" with 5 bytes
// consumed. An apostrophe cancels only directly after the '#', also when it comes in the next
// read.
INSTANTIATE_TEST_SUITE_P(
    Rules, PickerTable,
    ::testing::Values(
        PickCase{"NoiseBeforeHash", {"ok\r\n#ACK\r"}, PickState::Complete, "#ACK\r", 9},
        PickCase{"LfKept", {"#DEVTYPE HDMITO3GSDI\n"}, PickState::Complete, "#DEVTYPE HDMITO3GSDI\n", 21},
        PickCase{
            "ApostropheCancels", {"#'#DEVTYPE HDMITOSDI\r"}, PickState::Complete, "#DEVTYPE HDMITOSDI\r", 21},
        PickCase{"ApostropheLaterIsKept", {"#A'B\r"}, PickState::Complete, "#A'B\r", 5},
        PickCase{"ApostropheAcrossReads", {"#", "'", "#OK\r"}, PickState::Complete, "#OK\r", 4},
        PickCase{"NextHashCutsShort", {"#ACK#NACK\r"}, PickState::Complete, "#ACK", 5},
        PickCase{"FortyAndCr", {k40 + "\r"}, PickState::Complete, k40 + "\r", 41},
        PickCase{"FortyAndLf", {k40 + "\n"}, PickState::Complete, k40 + "\n", 41},
        PickCase{"FortyOneIsTooLong", {k40 + "b\r"}, PickState::TooLong, k40, 41},
        PickCase{"FortyAndHash", {k40 + "#"}, PickState::Complete, k40, 41},
        PickCase{
            "SplitOverReads", {"xx#VER", "SION 1", " 2 3\r"}, PickState::Complete, "#VERSION 1 2 3\r", 5},
        PickCase{"NothingYet", {"abc\r\n"}, PickState::Waiting, "", 5},
        PickCase{"Unfinished", {"#ACK"}, PickState::Collecting, "#ACK", 4},
        PickCase{"CancelledOnly", {"#'"}, PickState::Waiting, "", 2},
        PickCase{"CrRightAfterHash", {"#\r"}, PickState::Complete, "#\r", 2}),
    [](const ::testing::TestParamInfo<PickCase>& p) { return std::string(p.param.name); });

TEST(AnswerPicker, StopsFeedingOnceDone) {
  char answer[60];
  AnswerPicker picker(answer);
  const std::string first = "#ACK\r#NACK\r";
  // Feeding stops behind the first CR, leaving the second answer of the same read untouched.
  EXPECT_EQ(picker.Feed(reinterpret_cast<const uint8_t*>(first.data()), first.size()), 5u);
  EXPECT_EQ(picker.Feed(reinterpret_cast<const uint8_t*>(first.data()), first.size()), 0u);
  EXPECT_EQ(std::string(answer), "#ACK\r");
}

TEST(AnswerPicker, NeverWritesBeyondFortyTwoBytes) {
  char answer[60];
  std::memset(answer, 'x', sizeof answer);
  AnswerPicker picker(answer);
  const std::string flood = "#" + std::string(200, 'z');
  picker.Feed(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
  EXPECT_EQ(picker.State(), PickState::TooLong);
  // Forty characters, a line end and the zero make 42 bytes; everything behind the minimum buffer
  // must still hold its filler.
  for (size_t i = AnswerPicker::kMinBuffer; i < sizeof answer; ++i) EXPECT_EQ(answer[i], 'x') << i;
}

}  // namespace
