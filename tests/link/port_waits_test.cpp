#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "link/lserie.h"
#include "link/port_waits.h"
#include "tests/support/guards.h"
#include "tests/support/null_port.h"
#include "tests/support/step_clock.h"

namespace {

constexpr uint32_t kReadTimeoutMs = 10;

// The far side: `text` first, then `chatter` forever when set; each read costs a
// millisecond, or its whole time-out when nothing comes.
class TalkingPort : public NullPort {
public:
  TalkingPort(StepClock& clock, std::string text, char chatter)
      : clock_(clock), text_(std::move(text)), chatter_(chatter) {}
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    uint32_t got = 0;
    while (got < n && (!text_.empty() || chatter_)) {
      buffer[got++] = static_cast<uint8_t>(text_.empty() ? chatter_ : text_[0]);
      if (!text_.empty()) text_.erase(0, 1);
      ++read;
    }
    clock_.Advance(got ? 1 : kReadTimeoutMs);
    return static_cast<int32_t>(got);
  }
  size_t read = 0;

private:
  StepClock& clock_;
  std::string text_;
  char chatter_;
};

struct Talk {
  Talk(std::string text, char chatter = 0)
      : opener([this, text, chatter](const char*) {
          auto p = std::make_unique<TalkingPort>(clock, text, chatter);
          port = p.get();
          return p;
        }) {
    EXPECT_TRUE(link.Open8N1("COM7", 115200));
  }
  StepClock clock;
  TalkingPort* port = nullptr;
  PortOpenerGuard opener;
  LSerie link;
};

}  // namespace

TEST(DrainUntilQuiet, TakesEverythingUntilAReadBringsNothing) {
  struct Case {
    size_t bytes;
    uint32_t chunk;
  } cases[] = {{0, 300}, {1, 300}, {299, 300}, {1000, 300}, {1000, 1}};
  for (const Case& c : cases) {
    Talk t(std::string(c.bytes, 'x'));
    uint8_t buffer[300];
    EXPECT_TRUE(DrainUntilQuiet(t.link, buffer, c.chunk, Deadline(5000))) << c.bytes;
    EXPECT_EQ(t.port->read, c.bytes);
  }
}

TEST(DrainUntilQuiet, GivesUpOnACardThatNeverStops) {
  Talk t("", '.');
  const uint32_t start = t.clock.now;
  uint8_t buffer[100];
  EXPECT_FALSE(DrainUntilQuiet(t.link, buffer, sizeof buffer, Deadline(5000)));
  EXPECT_EQ(t.clock.now - start, 5001u) << "the first read past the deadline ends it";
}

TEST(AwaitOneOf, TheFirstWantedByteWins) {
  struct Case {
    const char* text;
    const char* wanted;
    char result;
  } cases[] = {
      {"S", "ES", 'S'}, {"xyzE", "ES", 'E'}, {"ES", "SE", 'E'}, {"#?.", ".", '.'},
      {"", "~", 0},     {"abc", "~", 0},     {"~~", "~", '~'},  {"s", "S", 0},
  };
  for (const Case& c : cases) {
    Talk t(c.text);
    EXPECT_EQ(c.result, AwaitOneOf(t.link, c.wanted, Deadline(5000))) << c.text;
  }
}

TEST(AwaitOneOf, EndsAtTheDeadlineOnNoise) {
  Talk t("", 'x');
  const uint32_t start = t.clock.now;
  EXPECT_EQ(0, AwaitOneOf(t.link, "ES", Deadline(2000)));
  EXPECT_EQ(t.clock.now - start, 2001u);
}
