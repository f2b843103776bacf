#include "app/verdict.h"

#include <cstring>
#include <string>

#include "app/options.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "record/run_facts.h"
#include "record/run_record.h"

namespace {
bool g_printed = false;

const uint8_t kOrder[] = {kTargetMicro, kTargetDevice1, kTargetDevice5, kTargetFpga, kTargetEdid};

const ComponentFacts* Find(const RunFacts& facts, uint8_t number) {
  for (const ComponentFacts& c : facts.components) {
    if (c.number == number) return &c;
  }
  return nullptr;
}

std::string ComponentWords(const ComponentFacts* c, bool interrupted) {
  if (!c) return interrupted ? kNotStarted : "not tried";
  if (c->result == "ok") return "written";
  if (c->result == "failed") return c->message.empty() ? "failed" : "failed (" + c->message + ")";
  if (c->result == "refused") return c->message.empty() ? "refused" : "refused (" + c->message + ")";
  if (c->result == kNotTried) return "not tried: the card does not answer";
  if (c->result == kNotStarted) return kNotStarted;
  if (c->decision == "up-to-date") return "up to date";
  if (c->decision == "no-file") return "not in this package";
  if (c->decision == "not-for-card-type") return "not for this card type";
  if (c->decision == "not-written") return "not written";
  return interrupted ? kNotStarted : "not tried";
}

}  // namespace

FailureWatch::FailureWatch() { AddConsoleTap(this); }
FailureWatch::~FailureWatch() { RemoveConsoleTap(this); }

bool SaysNothing(const std::string& text) {
  for (const char* prefix : {"Time : ", "Total Time : ", "Press a", "Job at", "/*", "File Lenght", "Wait...",
                             "Reset Device.", "Com port closed.", "Exit updater."}) {
    if (text.compare(0, std::strlen(prefix), prefix) == 0) return true;
  }
  // The boot dialogue ends every outcome so.
  return text.find_first_not_of(" \t") == std::string::npos || text == "Reboot the device.";
}

void FailureWatch::Seen(const char* text, size_t n, bool toErr) {
  if (!toErr) ConsoleLines::Seen(text, n, toErr);
}

void FailureWatch::Line(const std::string& text, uint32_t) {
  if (SaysNothing(text)) return;
  lastSaid_ = text;
  if (IsFailureMessage(text)) last_ = text;
}

std::string FailureWatch::Last() {
  Finish();
  return last_.empty() ? lastSaid_ : last_;
}

std::string OutcomeWord(const RunFacts& facts, int status, bool interrupted) {
  if (interrupted) return "interrupted";
  if (status != 0) return "failed";
  if (facts.command) return "done";
  for (const ComponentFacts& c : facts.components) {
    if (c.result == "ok") return "updated";
  }
  return "up to date";
}

std::string VerdictText(const RunFacts& facts, int status, bool interrupted, const std::string& failure) {
  std::string out = "Outcome: " + OutcomeWord(facts, status, interrupted);
  // A run that failed before its components were decided says what stopped it.
  if (status != 0 && !interrupted && facts.components.empty() && !failure.empty())
    out += " (" + failure + ")";
  out += "\n";
  if (facts.command) {
    const CommandFacts& c = *facts.command;
    std::string words = c.word + (c.argument ? " " + *c.argument : "");
    const std::string result = c.result == "ok"                       ? "done"
                               : c.result == "not run" && interrupted ? kNotStarted
                                                                      : c.result;
    out += "  " + words + ": " + result + "\n";
    return out;
  }
  for (uint8_t number : kOrder) {
    out += std::string("  ") + ComponentKey(number) + ": " +
           ComponentWords(Find(facts, number), interrupted) + "\n";
  }
  return out;
}

void PrintVerdict(int status, bool interrupted, const std::string& failure) {
  if (g_printed || !RunOptions().verdict) return;
  g_printed = true;
  ConsoleFlush();
  // Standard output ends an interrupted run without a line end.
  const std::string text = (interrupted ? "\n" : "") + VerdictText(Facts(), status, interrupted, failure);
  ConsoleNote(text.c_str());
  ConsoleFlush();
}

void ForgetVerdict() { g_printed = false; }
