// What the program adds on a terminal only: progress lines that leave nothing of a
// longer line behind, and the countdown of a long pause. A pipe or a file gets the
// bytes as they are.
#include <gtest/gtest.h>

#include <string>

#include "core/console.h"
#include "core/delay.h"
#include "tests/support/capture_console.h"
#include "tests/support/step_clock.h"

namespace {

class TerminalCapture : public CaptureConsole {
public:
  TerminalCapture(bool outTerminal, bool errTerminal) : out_(outTerminal), err_(errTerminal) {}
  bool IsTerminal(bool toErr) override { return toErr ? err_ : out_; }

private:
  bool out_, err_;
};

// What a terminal shows of `bytes`: carriage return, backspace and tab move the cursor,
// other bytes overwrite; one line per LF.
std::string Trimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Trailing blanks of a line are not told from nothing.
std::string Screen(const std::string& bytes) {
  std::string shown, line;
  size_t col = 0;
  for (char c : bytes) {
    if (c == '\n') {
      shown += Trimmed(line) + "\n";
      line.clear();
      col = 0;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\b') {
      if (col > 0) --col;
    } else if (c == '\t') {
      col = (col / 8 + 1) * 8;
    } else {
      if (line.size() <= col) line.resize(col + 1, ' ');
      line[col++] = c;
    }
  }
  return shown + Trimmed(line);
}

TEST(TerminalConsole, ARewrittenLineLeavesNothingOfALongerOne) {
  const struct {
    const char* text;
    const char* screen;  // on a terminal
  } cases[] = {
      {"\rJob at 99.74 %\rJob at 100%\t\t\t\t\nCalling ISP Driver...", "Job at 100%\nCalling ISP Driver..."},
      {"\rJob at 100.00 %\rJob at 100 %\n", "Job at 100 %\n"},
      {"Begin Job... Header...\rJob at 100%\t\t\t\t", "Job at 100%"},
      // The Micro image's: a blank before each carriage return.
      {" \rJob at 99.95 % \rJob at 100 %      \n", "Job at 100 %\n"},
      // A line end after a carriage return keeps the line.
      {"\nFPGA Version: 1.02\r\n", "\nFPGA Version: 1.02\n"},
      // The banner's line: its right border first, then back for the left one.
      {"\t\t\t\t\t\t\t*\r*\t\t\tHDMI TO 3G-SDI rev.3\n",
       "*                       HDMI TO 3G-SDI rev.3            *\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    {
      TerminalCapture terminal(true, false);
      ConsoleWrite("\n");
      terminal.Clear();
      ConsoleWrite(c.text);
      EXPECT_EQ(c.screen, Screen(terminal.out));
    }
    TerminalCapture pipe(false, false);
    ConsoleWrite(c.text);
    EXPECT_EQ(c.text, pipe.out);
  }
}

TEST(TerminalConsole, ALongPauseCountsDownOnAStandardErrorTerminalOnly) {
  {
    StepClock clock;
    TerminalCapture terminal(false, true);
    ConsoleWrite("\nErasing device...");
    {
      WaitNote note("device5's erase");
      Delay(14000);
    }
    EXPECT_EQ("\nErasing device...", terminal.out);
    EXPECT_NE(std::string::npos, terminal.err.find("Waiting for device5's erase: 14 s"));
    EXPECT_NE(std::string::npos, terminal.err.find("Waiting for device5's erase: 7 s"));
    EXPECT_NE(std::string::npos, terminal.err.find("Waiting for device5's erase: 1 s"));
    // Cleared at its end: the terminal shows the line as it was.
    EXPECT_EQ("\nErasing device...", Screen(terminal.out + terminal.err));
    EXPECT_GE(clock.Elapsed(), 14000u);
  }
  {
    StepClock clock;
    TerminalCapture terminal(true, true);
    Delay(2000);  // not over 2 s
    EXPECT_EQ("", terminal.err);
  }
  {
    StepClock clock;
    TerminalCapture pipe(true, false);
    Delay(10000);
    EXPECT_EQ("", pipe.err);
  }
}

// A step of short pauses counts down over all of them, and its note is gone before
// standard output writes anything.
TEST(TerminalConsole, AStepOfShortPausesCountsDownOverTheirSum) {
  StepClock clock;
  TerminalCapture terminal(false, true);
  {
    PauseSpan span("the boot ROM's settings", 3000);
    Delay(1000);
    ConsoleWrite("OK");
    const std::string beforeOk = terminal.err;
    Delay(1000);
    Delay(1000);
    EXPECT_NE(std::string::npos, beforeOk.find("Waiting for the boot ROM's settings: 3 s"));
    EXPECT_EQ("", Screen(beforeOk));
  }
  EXPECT_NE(std::string::npos, terminal.err.find("Waiting for the boot ROM's settings: 2 s"));
  EXPECT_NE(std::string::npos, terminal.err.find("Waiting for the boot ROM's settings: 1 s"));
  EXPECT_EQ("", Screen(terminal.err));
  EXPECT_EQ("OK", terminal.out);
}

// A pause without a note names the card.
TEST(TerminalConsole, APauseWithoutANoteWaitsForTheCard) {
  StepClock clock;
  TerminalCapture terminal(false, true);
  Delay(3000);
  EXPECT_NE(std::string::npos, terminal.err.find(" Waiting for the card: 3 s"));
  EXPECT_EQ("", Screen(terminal.err));
}

}  // namespace
