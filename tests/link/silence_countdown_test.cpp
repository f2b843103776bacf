// A card that falls silent during a transfer: the seconds left before it is given up
// are shown on a terminal's standard error, and nowhere else.
#include <gtest/gtest.h>

#include <string>

#include "core/interrupt.h"
#include "link/lserie.h"
#include "tests/support/capture_console.h"
#include "tests/support/scripted_port.h"

namespace {

class ErrTerminal : public CaptureConsole {
public:
  explicit ErrTerminal(bool terminal) : terminal_(terminal) {}
  bool IsTerminal(bool toErr) override { return toErr && terminal_; }

private:
  bool terminal_;
};

// What a terminal shows of `bytes` on one line: a backspace moves back, a blank
// overwrites, trailing blanks are not told from nothing.
std::string Shown(const std::string& bytes) {
  std::string line;
  size_t col = 0;
  for (char c : bytes) {
    if (c == '\b') {
      if (col > 0) --col;
      continue;
    }
    if (line.size() <= col) line.resize(col + 1, ' ');
    line[col++] = c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Reads until the card counts as silent; returns the ticks it took.
uint32_t ReadUntilSilent(ScriptedLink& line) {
  const uint32_t start = line.Now();
  uint8_t byte = 0;
  for (int i = 0; i < 1000 && !CardSilent(); ++i) line.link.Read(1, &byte, 0);
  return line.Now() - start;
}

}  // namespace

TEST(SilenceCountdown, ASilentCardCountsDownToItsLimitOnATerminalOnly) {
  for (const bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    ScriptedLink line;
    ErrTerminal console(terminal);
    line.link.SetTimeout(100);
    line.link.WatchSilence();
    EXPECT_GE(ReadUntilSilent(line), 10000u);
    line.link.EndSilenceWatch();
    if (!terminal) {
      EXPECT_EQ("", console.err);
      continue;
    }
    EXPECT_NE(std::string::npos, console.err.find("Waiting for the card's answer: 8 s"));
    EXPECT_NE(std::string::npos, console.err.find("Waiting for the card's answer: 1 s"));
    // Nothing from before the countdown's threshold, and nothing left at its end.
    EXPECT_EQ(std::string::npos, console.err.find("answer: 9 s"));
    EXPECT_EQ("", Shown(console.err));
    EXPECT_EQ("", console.out);
  }
}

TEST(SilenceCountdown, AByteFromTheCardClearsIt) {
  ScriptedLink line;
  ErrTerminal console(true);
  line.link.SetTimeout(100);
  line.script->Arrive("A", 3500);
  line.link.WatchSilence();
  uint8_t byte = 0;
  while (line.link.Read(1, &byte, 0) == 0) {}
  EXPECT_NE(std::string::npos, console.err.find("Waiting for the card's answer: 7 s"));
  EXPECT_EQ("", Shown(console.err));
  line.link.EndSilenceWatch();
  EXPECT_FALSE(CardSilent());
}
