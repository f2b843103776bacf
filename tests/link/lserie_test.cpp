#include <gtest/gtest.h>

#include <vector>

#include "link/lserie.h"
#include "tests/support/scripted_port.h"

namespace {

// A port whose write calls accept what the test says, one count per call.
struct Opened {
  explicit Opened(std::vector<uint32_t> accepts) {
    line.script->accepts = std::move(accepts);
    EXPECT_TRUE(line.opened);
  }
  int Calls() const { return static_cast<int>(line.script->writes.size()); }
  ScriptedLink line;
  LSerie& port = line.link;
};

}  // namespace

TEST(LSerieWrite, AllFlagCollectsPartialWrites) {
  Opened o({2, 0, 3, 5});
  const uint8_t bytes[10] = {};
  EXPECT_EQ(10, o.port.Write(10, bytes, 1));
  EXPECT_EQ(4, o.Calls());
}

TEST(LSerieWrite, AStalledLineIsAFailureNotAnEndlessLoop) {
  Opened o({3});  // then nothing, call after call
  const uint8_t bytes[10] = {};
  EXPECT_EQ(-1, o.port.Write(10, bytes, 1));
  // docs/safety.md promises ten calls in a row, so the figure is written out here.
  EXPECT_EQ(1 + 10, o.Calls());
}

TEST(LSerieWrite, ProgressResetsTheStallCount) {
  std::vector<uint32_t> results(10 - 1, 0);
  results.push_back(1);
  results.insert(results.end(), 10 - 1, 0);
  results.push_back(1);
  Opened o(results);
  const uint8_t bytes[2] = {};
  EXPECT_EQ(2, o.port.Write(2, bytes, 1));
}

TEST(LSerieWrite, WithoutTheAllFlagOneCallIsTheAnswer) {
  Opened o({0});
  const uint8_t bytes[4] = {};
  EXPECT_EQ(0, o.port.Write(4, bytes, 0));
  EXPECT_EQ(1, o.Calls());
  EXPECT_EQ(0, o.port.Write(0, nullptr, 1));
}
