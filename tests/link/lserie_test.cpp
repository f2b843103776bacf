#include <gtest/gtest.h>

#include <vector>

#include "link/lserie.h"
#include "tests/support/guards.h"
#include "tests/support/null_port.h"

namespace {

// A port whose write calls accept what the test says, one result per call.
class ScriptedWrites : public NullPort {
public:
  explicit ScriptedWrites(std::vector<int32_t> results, int* calls)
      : results_(std::move(results)), calls_(calls) {}
  int32_t WriteSome(const uint8_t*, uint32_t n) override {
    const size_t i = static_cast<size_t>((*calls_)++);
    const int32_t r = i < results_.size() ? results_[i] : 0;
    return r > static_cast<int32_t>(n) ? static_cast<int32_t>(n) : r;
  }

private:
  std::vector<int32_t> results_;
  int* calls_;
};

struct Opened {
  explicit Opened(std::vector<int32_t> results)
      : opener([this, results](const char*) { return std::make_unique<ScriptedWrites>(results, &calls); }) {
    EXPECT_TRUE(port.Open8N1("COM7", 115200));
  }
  int calls = 0;
  PortOpenerGuard opener;
  LSerie port;
};

}  // namespace

TEST(LSerieWrite, AllFlagCollectsPartialWrites) {
  Opened o({2, 0, 3, 5});
  const uint8_t bytes[10] = {};
  EXPECT_EQ(10, o.port.Write(10, bytes, 1));
  EXPECT_EQ(4, o.calls);
}

TEST(LSerieWrite, AStalledLineIsAFailureNotAnEndlessLoop) {
  Opened o({3});  // then nothing, call after call
  const uint8_t bytes[10] = {};
  EXPECT_EQ(-1, o.port.Write(10, bytes, 1));
  // docs/safety.md promises ten calls in a row, so the figure is written out here.
  EXPECT_EQ(1 + 10, o.calls);
}

TEST(LSerieWrite, ProgressResetsTheStallCount) {
  std::vector<int32_t> results(10 - 1, 0);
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
  EXPECT_EQ(1, o.calls);
  EXPECT_EQ(0, o.port.Write(0, nullptr, 1));
}
