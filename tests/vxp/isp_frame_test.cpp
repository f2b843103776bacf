// The ISP message layout and the frame byte encoding.
#include <gtest/gtest.h>

#include <vector>

#include "cardsim/vxp_sim.h"
#include "tests/support/capture_console.h"
#include "vxp/viper_pgm.h"

namespace {

// Pins the byte form of ISP messages against literal bytes and the simulated card's codec. Frame
// takes words without a checksum through the sending steps: pad to full size, add the checksum,
// split into bytes, encode. The padding gives SetISPChecksum room to store its word behind the
// message. The NUL behind the CR is written but not counted in the length, so output buffers need
// two bytes per input byte and four more.
std::vector<uint8_t> Frame(std::vector<uint16_t> words) {
  words.resize(ViperPgm::kMaxWords);
  SetISPChecksum(words.data());
  uint8_t bytes[2 * ViperPgm::kMaxWords];
  const int n = IspToBytes(words.data(), bytes);
  uint8_t out[2 * 2 * ViperPgm::kMaxWords + 4];
  const int len = EncodeISPFrame(out, bytes, n);
  EXPECT_EQ(out[len], 0) << "NUL behind the CR";
  return std::vector<uint8_t>(out, out + len);
}

// The top four bits of the first word are N, and the checksum stands at index N + 2, making the
// sum of all words 0 modulo 0x10000. For 0x0632, N is 0, so index 2 gets 0x10000 - 0x0632 =
// 0xF9CE.
TEST(IspChecksum, KnownMessages) {
  struct Case {
    std::vector<uint16_t> words;
    size_t index;
    uint16_t checksum;
  } cases[] = {
      {{kISPModeStatus, 0x0000}, 2, 0xF9CE},
      {{kGetCalibration, 0x005E, 0x0B06}, 3, 0xDE82},
      {{kCallDriver, 0x0080, 0x0000, 0x3300, 0x0000}, 5, 0x947E},
      {{0x1000, 0xF000, 0x0000}, 3, 0x0000},  // words adding up to 0
      {{0x0001, 0xFFFF}, 2, 0x0000},
  };
  for (auto& c : cases) {
    std::vector<uint16_t> w = c.words;
    w.resize(ViperPgm::kMaxWords, 0xAAAA);
    SetISPChecksum(w.data());
    EXPECT_EQ(w[c.index], c.checksum) << std::hex << c.words[0];
    EXPECT_EQ(w[c.index + 1], 0xAAAA) << "nothing stored past the checksum";
    EXPECT_TRUE(CheckISPChecksum(w.data()));
    w[c.index] ^= 1;
    EXPECT_FALSE(CheckISPChecksum(w.data()));
  }
}

TEST(IspFrame, ModeStatusGoesOutAsNineBytes) {
  EXPECT_EQ(Frame({kISPModeStatus, 0x0000}),
            (std::vector<uint8_t>{0x3D, 0x47, 0x5C, 0x30, 0x2A, 0x2A, 0xF8, 0x23, 0x0D}));
}

// Each byte goes out plus 0x2A, modulo 256. A sum of 0x00, 0x09, 0x0A, 0x0D or 0x3D is sent as
// 0x3D and the sum plus 0x40: 0xE3 gives 0x0D, so 3D 4D.
TEST(IspFrame, EncodesEachByte) {
  struct Case {
    uint8_t in;
    std::vector<uint8_t> out;
  } cases[] = {
      {0x13, {0x3D, 0x7D}}, {0xD6, {0x3D, 0x40}}, {0xDF, {0x3D, 0x49}}, {0xE0, {0x3D, 0x4A}},
      {0xE3, {0x3D, 0x4D}}, {0x00, {0x2A}},       {0xFF, {0x29}},       {0x12, {0x3C}},
      {0x14, {0x3E}},       {0xD5, {0xFF}},
  };
  for (const auto& c : cases) {
    uint8_t out[8];
    const int len = EncodeISPFrame(out, &c.in, 1);
    std::vector<uint8_t> expected = {'=', 'G'};
    expected.insert(expected.end(), c.out.begin(), c.out.end());
    expected.push_back('\r');
    EXPECT_EQ(std::vector<uint8_t>(out, out + len), expected) << int(c.in);
    uint8_t back[4];
    // The decoder takes the body alone, so the two bytes of "=G" and the CR are left out.
    EXPECT_EQ(DecodeISPFrame(back, out + 2, len - 3), 1);
    EXPECT_EQ(back[0], c.in);
  }
}

TEST(IspFrame, OnlyFiveBytesTakeTwo) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t in = static_cast<uint8_t>(b);
    uint8_t out[8];
    const int len = EncodeISPFrame(out, &in, 1);
    const bool two = b == 0x13 || b == 0xD6 || b == 0xDF || b == 0xE0 || b == 0xE3;
    EXPECT_EQ(len, two ? 5 : 4) << b;
    // A CR ends a frame, so none may appear inside the body.
    for (int i = 2; i < len - 1; ++i) EXPECT_NE(out[i], '\r') << b;
  }
}

TEST(IspFrame, AllBytesRoundTripThroughTheCardsDecoder) {
  std::vector<uint8_t> all(256);
  for (size_t i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  std::vector<uint8_t> frame(2 * 256 + 4);
  const int len = EncodeISPFrame(frame.data(), all.data(), 256);
  ASSERT_EQ(len, 2 + 256 + 5 + 1);
  const std::vector<uint8_t> body(frame.begin() + 2, frame.begin() + len - 1);
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(cardsim::VxpDecodeBody(body, decoded));
  EXPECT_EQ(decoded, all);

  // And the card's encoder through ours.
  const std::vector<uint8_t> cardBody = cardsim::VxpEncodeBody(all);
  EXPECT_EQ(cardBody, body);
  std::vector<uint8_t> ours(256);
  EXPECT_EQ(DecodeISPFrame(ours.data(), cardBody.data(), static_cast<int>(cardBody.size())), 256);
  EXPECT_EQ(ours, all);
}

// Sixteen words of 0x1313 add up to 0x3130 modulo 0x10000; with the command 0xF501 that makes
// 0x2631, hence the checksum 0xD9CF.
TEST(IspFrame, EscapedDataWordsDoubleTheirBytes) {
  std::vector<uint16_t> words(17, 0x1313);
  words[0] = kWriteBlock;
  const std::vector<uint8_t> frame = Frame(words);
  // "=G", command word, 32 escaped data bytes, checksum 0xD9CF, CR.
  ASSERT_EQ(frame.size(), 2u + 2u + 64u + 2u + 1u);
  EXPECT_EQ(frame[2], 0x2B);
  EXPECT_EQ(frame[3], 0x1F);
  for (size_t i = 4; i < 68; i += 2) {
    EXPECT_EQ(frame[i], 0x3D);
    EXPECT_EQ(frame[i + 1], 0x7D);
  }
  EXPECT_EQ(frame[68], 0xF9);
  EXPECT_EQ(frame[69], 0x03);
}

TEST(IspFrame, DecodeDropsADanglingEscape) {
  const uint8_t body[] = {0x2A, 0x3D};
  uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
  EXPECT_EQ(DecodeISPFrame(out, body, 2), 1);
  EXPECT_EQ(out[0], 0x00);
  EXPECT_EQ(out[1], 0x55);
}

// N is 1 in 0x1002, so four words are printed and 0xBEEF stays out.
TEST(PrintISPWords, PrintsNPlusThreeWords) {
  CaptureConsole console;
  const uint16_t words[] = {0x1002, 0x0501, 0x1234, 0xD7C9, 0xBEEF};
  PrintISPWords(words);
  EXPECT_EQ(console.out, "0x1002 0x0501 0x1234 0xd7c9 \n");
}

}  // namespace
