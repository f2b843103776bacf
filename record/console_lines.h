// The console text as whole lines. A line rewritten in place with carriage returns
// (a progress line) gives its last state, and each state whose percentage has passed
// another whole 10 %, never every step.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/console.h"

class ConsoleLines : public ConsoleTap {
public:
  void Seen(const char* text, size_t n, bool toErr) override;
  // A line left open (the closing prompt) is given as it stands.
  void Finish();

protected:
  // `tick` is when the text's first character was printed.
  virtual void Line(const std::string& text, uint32_t tick) = 0;
  // A line's first character is being printed.
  virtual void LineBegins() {}

private:
  void Rewrite();
  void End();

  std::string current_;  // the text since the last CR or LF
  uint32_t currentTick_ = 0;
  std::string shown_;  // the last non-blank state of a rewritten line
  uint32_t shownTick_ = 0;
  bool shownGiven_ = false;
  int decade_ = -1;  // of the last percentage given for this line
};

// The percentage a progress text shows ("Job at 37.50 %"); -1 when none.
double ProgressPercent(const std::string& text);
