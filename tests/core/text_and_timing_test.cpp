#include <gtest/gtest.h>

#include <cstring>

#include "core/delay.h"
#include "core/files.h"
#include "core/text_parse.h"
#include "tests/support/guards.h"
#include "tests/support/sim_world.h"

TEST(ElapsedTimeText, SplitsMinutesAndSeconds) {
  struct Case {
    uint32_t elapsedMs;
    const char* text;
  } cases[] = {
      {59999, "0 minutes 59 seconds"},   {60000, "1 minutes 0 seconds"},  {17000, "0 minutes 17 seconds"},
      {3723500, "62 minutes 3 seconds"}, {75400, "1 minutes 15 seconds"},
  };
  for (const auto& c : cases) {
    VirtualClock clock(0);
    TickSourceGuard guard(&clock);
    const uint32_t start = GetTick();
    clock.Sleep(c.elapsedMs);
    char text[25];
    ElapsedTimeText(start, text);
    EXPECT_STREQ(c.text, text) << c.elapsedMs;
  }
}

TEST(ElapsedTimeText, SpansTheTickWrap) {
  VirtualClock clock(0xFFFFF000u);  // 4096 ms before the wrap
  TickSourceGuard guard(&clock);
  const uint32_t start = GetTick();
  clock.Sleep(10000);
  char text[25];
  ElapsedTimeText(start, text);
  EXPECT_STREQ("0 minutes 10 seconds", text);
}

TEST(Delay, WaitsAcrossTheTickWrap) {
  VirtualClock clock(0xFFFFFF00u);
  TickSourceGuard guard(&clock);
  const uint32_t start = GetTick();
  Delay(5000);
  const uint32_t elapsed = GetTick() - start;
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(elapsed, 5010u);
}

TEST(ParseDecimal16, StopsWhereTheNumberEnds) {
  struct Case {
    const char* text;
    uint16_t value;
    size_t stop;
  } cases[] = {
      {"  123 45", 123, 5}, {"1.20", 1, 1}, {"-5", 0, 0}, {"70000", 4464, 5}, {"", 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t v = 99;
    const char* stop = ParseDecimal16(&v, c.text);
    EXPECT_EQ(c.value, v) << c.text;
    EXPECT_EQ(c.stop, static_cast<size_t>(stop - c.text)) << c.text;
  }
  uint16_t v = 7;
  EXPECT_EQ(nullptr, ParseDecimal16(&v, nullptr));
  EXPECT_EQ(0, v);
}

TEST(ParseDecimal, WrapsModulo32Bits) {
  int32_t v = 0;
  ParseDecimal(&v, "4294967297");
  EXPECT_EQ(1, v);
  ParseDecimal(&v, "2147483648");
  EXPECT_LT(v, 0);
}

TEST(ParseHexByte, UpperCaseDigitsOnly) {
  struct Case {
    const char* text;
    uint8_t value;
  } cases[] = {
      {"1F", 31}, {"1f", 1}, {"G1", 0}, {"FF", 255}, {"0A", 10}, {"", 0},
  };
  for (const auto& c : cases) {
    uint8_t v = 99;
    ParseHexByte(&v, c.text);
    EXPECT_EQ(c.value, v) << c.text;
  }
}

TEST(ToUpperCopy, UpperCasesAsciiLettersOnly) {
  char out[32];
  ToUpperCopy("verify", out);
  EXPECT_STREQ("VERIFY", out);
  ToUpperCopy("device1", out);
  EXPECT_STREQ("DEVICE1", out);
  ToUpperCopy("", out);
  EXPECT_STREQ("", out);
  ToUpperCopy("\xe9z-9", out);
  EXPECT_STREQ("\xe9Z-9", out);
}

TEST(ToUpperCopyN, CutsWithoutOverflow) {
  char out[5];
  std::memset(out, 'x', sizeof out);
  EXPECT_FALSE(ToUpperCopyN("abcdefgh", out, sizeof out));
  EXPECT_STREQ("ABCD", out);
  EXPECT_TRUE(ToUpperCopyN("abcd", out, sizeof out));
  EXPECT_STREQ("ABCD", out);
}

TEST(IsDigit, OnlyAsciiDigits) {
  EXPECT_TRUE(IsDigit('0'));
  EXPECT_TRUE(IsDigit('9'));
  EXPECT_FALSE(IsDigit('a'));
  EXPECT_FALSE(IsDigit('\xb2'));
}

TEST(FileExists, FilesAndDirectories) {
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_FALSE(FileExists(""));
  EXPECT_TRUE(FileExists("."));
  EXPECT_FALSE(FileExists("no-such-file.really"));
}
