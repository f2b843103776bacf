// The closing verdict: after the closing lines, on standard error, the run's outcome
// and one line per component, in the record's words. --quiet leaves it out.
#pragma once
#include <string>

#include "record/console_lines.h"

struct RunFacts;

// Notes the last failure line the console shows while it is installed.
class FailureWatch : public ConsoleLines {
public:
  FailureWatch();
  ~FailureWatch() override;
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;
  // The last failure line so far, the line left open included; else the last line
  // that said anything (no time, progress, prompt or trailer).
  std::string Last();

  // Standard output only: standard error's lines are no outcome of a transfer.
  void Seen(const char* text, size_t n, bool toErr) override;

protected:
  void Line(const std::string& text, uint32_t tick) override;

private:
  std::string last_;
  std::string lastSaid_;
};

// The outcome's word: "updated", "up to date", "failed", "interrupted" (the update
// check), or "done", "failed", "interrupted" (a command).
std::string OutcomeWord(const RunFacts& facts, int status, bool interrupted);
// The block, each line ended by LF. `failure` is the run's last failure line.
std::string VerdictText(const RunFacts& facts, int status, bool interrupted, const std::string& failure);
// Prints it once per run, unless --quiet.
void PrintVerdict(int status, bool interrupted, const std::string& failure);
void ForgetVerdict();
