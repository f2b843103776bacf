#include <gtest/gtest.h>

#include <string>

#include "config/versioning.h"

TEST(VersioningParse, ReadsUpToThreeNumbers) {
  struct Case {
    std::string text;
    bool ok;
    uint16_t a, b, c;
  } cases[] = {
      {"1.20", true, 1, 20, 0},
      {"2.10.7", true, 2, 10, 7},
      {"3", true, 3, 0, 0},
      {"1.", true, 1, 0, 0},
      {"V1.2.3", true, 1, 2, 3},
      {"5.0A", true, 5, 0, 0},
      {"1.02\r", true, 1, 2, 0},
      {"1.2.3.4", true, 1, 2, 3},
      {"1.2.3.999999999999", true, 1, 2, 3},
      {"1..3", true, 1, 0, 3},
      {".5", true, 0, 5, 0},
      {"1.2rc3", true, 1, 23, 0},
      {"1 2.3", true, 12, 3, 0},
      {"abc", false, 0, 0, 0},
      {"", false, 0, 0, 0},
      {".", true, 0, 0, 0},
      {"...", true, 0, 0, 0},
      {"1234567890", false, 0, 0, 0},
      {"1.1234567890", false, 0, 0, 0},
      {"123456789", true, 52501, 0, 0},  // 123456789 mod 65536
      {"65535.65536.65537", true, 65535, 0, 1},
      {"007.08", true, 7, 8, 0},
  };
  for (const auto& c : cases) {
    Versioning v;
    v.first = v.second = v.third = 77;
    EXPECT_EQ(c.ok, v.Parse(c.text.c_str())) << c.text;
    EXPECT_EQ(c.a, v.first) << c.text;
    EXPECT_EQ(c.b, v.second) << c.text;
    EXPECT_EQ(c.c, v.third) << c.text;
  }
}

TEST(VersioningParse, NullTextFails) {
  Versioning v;
  v.first = 4;
  EXPECT_FALSE(v.Parse(nullptr));
  EXPECT_EQ(0, v.first);
}

TEST(VersioningParse, FailureAfterSuccessClearsTheObject) {
  Versioning v;
  ASSERT_TRUE(v.Parse("4.5.6"));
  EXPECT_FALSE(v.Parse("1.2.3333333333"));
  EXPECT_EQ(0, v.first);
  EXPECT_EQ(0, v.second);
  EXPECT_EQ(0, v.third);
}

TEST(VersioningCompare, OrdersNumberByNumber) {
  struct Case {
    const char* left;
    const char* right;
    int result;
  } cases[] = {
      {"1.2.0", "1.10.0", -1}, {"2.0.0", "1.99.99", 1}, {"1.5", "1.5.0", 0},
      {"1.02", "1.2", 0},      {"1.10", "1.9", 1},      {"1.2.4", "1.2.3", 1},
      {"1.2.3", "1.2.4", -1},  {"65535", "1", 1},       {"0.0.1", "0", 1},
  };
  for (const auto& c : cases) {
    Versioning l, r;
    ASSERT_TRUE(l.Parse(c.left));
    ASSERT_TRUE(r.Parse(c.right));
    EXPECT_EQ(c.result, Compare(&l, &r)) << c.left << " vs " << c.right;
    EXPECT_EQ(-c.result, Compare(&r, &l)) << c.right << " vs " << c.left;
  }
}

TEST(VersioningCompare, MissingSideGivesMinusTwo) {
  Versioning v;
  EXPECT_EQ(-2, Compare(nullptr, &v));
  EXPECT_EQ(-2, Compare(&v, nullptr));
  EXPECT_EQ(-2, Compare(nullptr, nullptr));
}
