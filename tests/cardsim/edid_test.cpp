// The card's side of the EDID transfer, driven byte by byte.
#include <gtest/gtest.h>

#include "cardsim/edid_sim.h"
#include "tests/cardsim/fake_card.h"
#include "tests/support/work_dir.h"

namespace {

// The checksum that closes a transfer: the byte sum modulo 256. For example, 0xFE + 0x03 = 0x101
// gives 0x01.
uint8_t Sum(const std::vector<uint8_t>& bytes) {
  unsigned s = 0;
  for (uint8_t b : bytes) s += b;
  return static_cast<uint8_t>(s & 0xFF);
}

// One full transfer of 128-byte blocks, with a fault setting or a wrong checksum, and what the
// card must answer and keep.
struct EdidCase {
  const char* name;
  int blocks;
  cardsim::EdidConfig config;
  int sumOffset;        // added to the right checksum
  std::string perByte;  // the answer to every data byte
  std::string end;      // the answer to the checksum
  bool stored;
};

// Leaves the defaults alone, so rows without a fault can be written with With like the others.
void Plain(cardsim::EdidConfig&) {}

// Builds a changed configuration in a single expression, which the value table needs. It takes a
// plain function pointer, so the edits passed in cannot capture anything.
cardsim::EdidConfig With(void (*edit)(cardsim::EdidConfig&)) {
  cardsim::EdidConfig c;
  edit(c);
  return c;
}

class CardEdid : public ::testing::TestWithParam<EdidCase> {};

// Plays a whole transfer against the bare mode. The answer is taken after each byte, so a late or
// doubled one is caught at the byte that caused it, and the assertion stops the run there.
TEST_P(CardEdid, Answers) {
  const EdidCase& c = GetParam();
  FakeCard card;
  card.state.config.edid = c.config;
  const auto data = PatternBytes(128u * static_cast<size_t>(c.blocks), 11);
  card.mode = cardsim::MakeEdidMode(card, c.blocks);
  for (uint8_t b : data) {
    card.Feed(b);
    ASSERT_EQ(card.TakeSent(), c.perByte);
  }
  // The card must still be in the transfer after the last data byte; the checksum byte is what
  // ends it, with either verdict.
  EXPECT_EQ(card.firmwareEntries, 0);
  // The cast wraps the sum back into one byte, so an offset of 1 on a sum of 255 sends 0, which is
  // still wrong.
  card.Feed(static_cast<uint8_t>(Sum(data) + c.sumOffset));
  EXPECT_EQ(card.TakeSent(), c.end);
  EXPECT_EQ(card.firmwareEntries, 1);
  // The received bytes are kept even when the checksum fails, but the stored EDID stays empty in
  // that case.
  EXPECT_EQ(card.state.edid.received, data);
  EXPECT_EQ(card.state.edid.edid, c.stored ? data : std::vector<uint8_t>());
}

// Forced gives the error verdict although the sum is right. NoTilde removes the "~" from the final
// answer only, and Silent holds back the answers but still stores the data. The row names become
// part of the test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, CardEdid,
    ::testing::Values(
        EdidCase{"One", 1, With(Plain), 0, ".", "~S", true},
        EdidCase{"Two", 2, With(Plain), 0, ".", "~S", true},
        EdidCase{"BadSum", 1, With(Plain), 1, ".", "~E", false},
        EdidCase{"Forced", 2, With([](cardsim::EdidConfig& e) { e.forceError = true; }), 0, ".", "~E", false},
        EdidCase{"NoTilde", 1, With([](cardsim::EdidConfig& e) { e.noTilde = true; }), 0, ".", "S", true},
        EdidCase{"Extra", 1, With([](cardsim::EdidConfig& e) { e.beforeDot = "?"; }), 0, "?.", "~S", true},
        EdidCase{"Silent", 1, With([](cardsim::EdidConfig& e) { e.silent = true; }), 0, "", "", true}),
    [](const ::testing::TestParamInfo<EdidCase>& i) { return std::string(i.param.name); });

// Five bytes are fed and the first three get their dot; the other two are met with silence.
TEST(CardEdidFaults, SilentAfterChosenBytes) {
  FakeCard card;
  card.state.config.edid.silentAfterBytes = 3;
  card.mode = cardsim::MakeEdidMode(card, 1);
  card.Feed(PatternBytes(5, 2));
  EXPECT_EQ(card.TakeSent(), "...");
}

// Three blocks are not accepted. The mode ignores the data without an answer and goes back to the
// firmware from a timer, so the entry count changes only once simulated time passes.
TEST(CardEdidFaults, BadBlockCountReturnsToFirmwareLater) {
  FakeCard card;
  card.mode = cardsim::MakeEdidMode(card, 3);
  card.Feed(PatternBytes(3, 2));
  EXPECT_EQ(card.TakeSent(), "");
  EXPECT_EQ(card.firmwareEntries, 0);
  card.RunTimers();
  EXPECT_EQ(card.firmwareEntries, 1);
}

// A refused value must not disturb an earlier one: after "-7" is turned down, the setting is still
// 7. Keys of another part of the card, such as "fpga-silent", are refused here.
TEST(CardEdidFaults, OptionsAndReport) {
  cardsim::EdidConfig c;
  EXPECT_TRUE(cardsim::ParseEdidOption("edid-force-error", "", c));
  EXPECT_TRUE(cardsim::ParseEdidOption("edid-no-tilde", "1", c));
  EXPECT_TRUE(cardsim::ParseEdidOption("edid-before-dot", "x", c));
  EXPECT_TRUE(cardsim::ParseEdidOption("edid-silent-after-bytes", "7", c));
  EXPECT_FALSE(cardsim::ParseEdidOption("edid-silent-after-bytes", "-7", c));
  EXPECT_FALSE(cardsim::ParseEdidOption("edid-silent", "2", c));
  EXPECT_FALSE(cardsim::ParseEdidOption("fpga-silent", "", c));
  EXPECT_TRUE(c.forceError);
  EXPECT_TRUE(c.noTilde);
  EXPECT_EQ(c.beforeDot, "x");
  EXPECT_EQ(c.silentAfterBytes, 7);

  // The report gives the received data by size alone but prints the stored EDID as lower-case hex,
  // two digits a byte, so 0x01 appears as "01".
  cardsim::EdidStore s;
  s.blocks = 1;
  s.received = {1, 2};
  s.checksum = 3;
  s.result = "S";
  s.edid = {0xFE, 0x01};
  EXPECT_EQ(cardsim::EdidReportJson(s),
            "{\"blocks\":1,\"received_size\":2,\"checksum\":3,\"result\":\"S\",\"edid_size\":2,"
            "\"edid\":\"fe01\"}");
}

}  // namespace
