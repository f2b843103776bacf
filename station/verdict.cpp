#include "station/verdict.h"

#include <cstdio>

namespace {

void Identify(CardResult& r, const CardId& id, const std::string& cardName) {
  r.port = id.port;
  r.record = id.stem + ".json";
  r.log = id.stem + ".log";
  r.serial = id.listedSerial;
  if (r.serial.empty() && id.port.compare(0, 7, "serial:") == 0) r.serial = id.port.substr(7);
  r.card = cardName;
}

std::string ComponentName(const RecordView::Component& comp) {
  return comp.decision == "boot-rom" ? comp.name + " (boot ROM)" : comp.name;
}

// Line ends and the progress's carriage returns do not belong in a table cell.
std::string OneLine(std::string text) {
  for (char& ch : text)
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
  while (!text.empty() && text[0] == ' ') text.erase(0, 1);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

CardResult NotRunVerdict(const CardId& id, bool startFailed, const std::string& startError) {
  CardResult r;
  Identify(r, id, "");
  r.result = "not run";
  r.detail = startFailed ? startError : "stopped before it started";
  return r;
}

CardResult UpdateVerdict(const UpdateRun& run, const RecordView& rec) {
  CardResult r;
  Identify(r, run.id, run.cardName);
  r.seconds = run.seconds;
  if (!rec.serial.empty()) r.serial = rec.serial;
  if (!rec.card.empty()) r.card = rec.card;
  if (run.end.kind == ChildEnd::kExited) r.exitStatus = run.end.code;
  r.cpuSeconds = run.end.cpuSeconds;
  r.components = rec.components;
  r.versionsBefore = rec.versions;
  for (const RecordView::Component& comp : rec.components) {
    if (comp.result == "ok") r.written.push_back(ComponentName(comp));
  }
  r.resumed = rec.resumed;

  if (run.stop == StopReason::kInterrupt) {
    r.result = "interrupted";
    r.failedStep = run.workStep;
    return r;
  }
  if (run.stop == StopReason::kTimeLimit) {
    r.result = "stopped";
    r.failedStep = run.workStep;
    char why[96];
    std::snprintf(why, sizeof why, "stopped after %.0f s, past the time limit", r.seconds);
    r.detail = why;
    return r;
  }
  if (run.end.kind == ChildEnd::kSignalled) {
    r.result = "stopped";
    r.failedStep = run.workStep;
    r.detail = "the updater ended by signal " + std::to_string(run.end.code);
    return r;
  }
  if (run.end.code == 2) {
    r.result = "failed";
    r.failedStep = "usage";
    r.detail = "the updater refused its command line";
    return r;
  }
  if (!rec.read) {
    r.result = "failed";
    r.failedStep = run.end.code == 0 ? "record" : run.workStep;
    r.detail = "no run record";
    return r;
  }
  if (run.end.code == 0) {
    r.result = r.written.empty() ? "up to date" : "updated";
    r.passed = true;
    return r;
  }
  r.result = "failed";
  for (const RecordView::Component& comp : rec.components) {
    if (comp.result == "failed") {
      r.failedStep = ComponentName(comp);
      break;
    }
  }
  if (r.failedStep.empty()) r.failedStep = run.workStep;
  r.detail = OneLine(rec.lastFailure);
  return r;
}

std::string VersionMismatch(const std::string& infoOutput, const std::vector<PackageVersion>& package,
                            bool infoSucceeded) {
  const struct {
    const char* line;
    const char* component;
  } kLines[] = {{"Micro Version: ", "Micro"},
                {"Device1 Version: ", "device1"},
                {"Device5 Version: ", "device5"},
                {"FPGA Version: ", "FPGA"}};
  std::string mismatch;
  for (const PackageVersion& want : package) {
    std::string got;
    bool seen = false;
    for (const auto& l : kLines) {
      if (want.component != l.component) continue;
      const size_t at = infoOutput.find(std::string("\n") + l.line);
      if (at == std::string::npos) break;
      const size_t from = at + 1 + std::char_traits<char>::length(l.line);
      got = infoOutput.substr(from, infoOutput.find_first_of("\r\n", from) - from);
      seen = true;
    }
    if (!seen) got = "no answer";
    if (!seen || !SameVersion(got, want.version)) {
      mismatch +=
          (mismatch.empty() ? "" : ", ") + want.component + " " + got + " (package " + want.version + ")";
    }
  }
  if (!infoSucceeded) mismatch = "INFO failed" + (mismatch.empty() ? std::string() : ": " + mismatch);
  return mismatch;
}

void FailCheckAfter(CardResult& result, const std::string& detail) {
  result.passed = false;
  result.result = "failed";
  result.failedStep = "check-after";
  result.detail = detail;
}
