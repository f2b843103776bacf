#include "app/journal_ops.h"

#include <cstring>

#include "app/options.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "core/delay.h"
#include "journal/run_journal.h"
#include "link/bridge.h"
#include "link/lserie.h"
#include "record/run_facts.h"

namespace {

constexpr char kGamma[] = "gamma";
// The card's firmware starts after the reset pulse before it answers.
constexpr uint32_t kAfterResetMs = 2000;

struct JournalRun {
  bool look = false;
  bool microAnnounced = false;
};
JournalRun g_run;

void NoteAction(const JournalEntry& e, const char* action) {
  JournalFacts f;
  f.component = e.component;
  f.file = e.file;
  f.sha256 = e.sha256;
  f.begun = e.begun;
  f.ended = e.ended;
  f.action = action;
  Facts().journal.push_back(f);
}

void SayNotWritten(const std::string& why, bool before) {
  ConsolePrintf(before ? "\nThe journal %s cannot be written (%s): nothing is written to the card."
                       : "\nThe journal %s cannot be written (%s).",
                TheRunJournal().Path().c_str(), why.c_str());
}

RunJournal& OpenedJournal(LSerie& port) {
  RunJournal& j = TheRunJournal();
  if (!j.IsOpen()) j.Open(RunOptions().journal, port.PortName());
  return j;
}

const char* NextAction(const std::string& component) {
  if (component == "Micro") return "the next update writes the Micro again from its file at start-up";
  if (component == "EDID" || component == kGamma) return "the next run resets the card first";
  return "the next update writes it from its file whatever version the card reports";
}

void Report(const RunJournal& j) {
  for (const JournalEntry& e : j.Held().entries) {
    ConsolePrintf("\nJournal: the %s transfer of %s begun %s did not finish; %s.", e.component.c_str(),
                  e.file.c_str(), e.begun.c_str(), NextAction(e.component));
  }
}

// The firmware of a card stopped in the middle of an EDID or gamma transfer takes every
// byte as data of it; a reset is its one way out.
void ResetIfStuck(LSerie& port, RunJournal& j) {
  bool reset = false;
  for (const char* component : {"EDID", kGamma}) {
    const JournalEntry* e = j.Unfinished(component);
    if (!e) continue;
    ConsolePrintf("\nThe last run stopped during the %s transfer: the card is reset first.", component);
    NoteAction(*e, "reset-first");
    reset = true;
  }
  if (!reset) return;
  const bool pulsed = DriveLines(port, kPulseReset, nullptr);
  Delay(kAfterResetMs);
  if (!pulsed) return;
  std::string why;
  for (const char* component : {"EDID", kGamma}) {
    if (!j.Settle(component, why)) SayNotWritten(why, false);
  }
}

}  // namespace

template <typename Call>
bool JournalOps::Transfer(const char* component, const char* path, Call call) {
  if (stopped_) return false;
  RunJournal& j = OpenedJournal(port_);
  std::string why;
  if (!j.Begin(component, path, why)) {
    SayNotWritten(why, true);
    stopped_ = true;
    return false;
  }
  const bool ok = call();
  if (!j.End(component, ok, why)) SayNotWritten(why, false);
  return ok;
}

int32_t JournalOps::ProgramBootMode(const char* path, bool* written) {
  int32_t result = 0;
  *written = false;
  Transfer("Micro", path, [&] {
    result = inner_.ProgramBootMode(path, written);
    return *written;
  });
  return result;
}

bool JournalOps::UpdateMicro(const char* path) {
  return Transfer("Micro", path, [&] { return inner_.UpdateMicro(path); });
}

bool JournalOps::ProgramDevice(uint16_t device, const char* path) {
  return Transfer(device == 1 ? "device1" : "device5", path,
                  [&] { return inner_.ProgramDevice(device, path); });
}

bool JournalOps::ProgramFpga(const char* path) {
  return Transfer("FPGA", path, [&] { return inner_.ProgramFpga(path); });
}

bool JournalOps::ProgramEdid(const char* path) {
  return Transfer("EDID", path, [&] { return inner_.ProgramEdid(path); });
}

bool JournalOps::UploadGamma(const char* path) {
  return Transfer(kGamma, path, [&] { return inner_.UploadGamma(path); });
}

void OpenJournalAtStartUp(LSerie& port, bool look) {
  g_run = JournalRun();
  g_run.look = look;
  RunJournal& j = TheRunJournal();
  j.Close();
  j.Open(RunOptions().journal, port.PortName());
  if (look) {
    Report(j);
    return;
  }
  ResetIfStuck(port, j);
}

bool JournalRewritesMicro() {
  const JournalEntry* e = TheRunJournal().Unfinished("Micro");
  if (!e || g_run.look) return false;
  if (!g_run.microAnnounced) {
    ConsoleWrite("\nThe last run stopped while writing the Micro: it is written again.");
    NoteAction(*e, "micro-at-start-up");
    g_run.microAnnounced = true;
  }
  return true;
}

bool JournalRewrites(uint8_t number) {
  const char* key = ComponentKey(number);
  if (!key || number == kTargetMicro || number == kTargetEdid) return false;
  const JournalEntry* e = TheRunJournal().Unfinished(key);
  if (!e) return false;
  if (!g_run.look) {
    ConsolePrintf("\nThe last run stopped while writing the %s: it is written again.", key);
    NoteAction(*e, "write");
  }
  return true;
}

void CloseJournal() {
  TheRunJournal().Close();
  g_run = JournalRun();
}
