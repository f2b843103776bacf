#include "station/ledger.h"
#include "core/calendar.h"

#include <cstdio>
#include <ctime>

#include "record/run_record.h"

namespace {

const char* const kComponents[] = {"Micro", "device1", "device5", "FPGA", "EDID"};

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string Field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += (c == '\r' || c == '\n') ? ' ' : c;
  }
  return out + "\"";
}

// The record's version keys are lower-case: "micro" for Micro, "fpga" for FPGA.
std::string VersionKey(const std::string& component) {
  std::string k = component;
  for (char& c : k) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return k;
}

std::string ComponentResult(const CardResult& card, const std::string& name) {
  for (const RecordView::Component& c : card.components) {
    if (c.name != name) continue;
    if (c.decision == "write" || c.decision == "boot-rom") return c.result;
    return c.decision;
  }
  return "";
}

// The card's answer as it sent it may end in blanks or a line end.
std::string Trimmed(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  while (!text.empty() && static_cast<unsigned char>(text[0]) <= ' ') text.erase(0, 1);
  return text;
}

bool Written(const CardResult& card, const std::string& name) {
  for (const RecordView::Component& c : card.components)
    if (c.name == name && c.result == "ok") return true;
  return false;
}

}  // namespace

LedgerContext StationLedger(const std::string& stationName, const std::string& lot,
                            const std::string& operatorName, const Package& package) {
  LedgerContext x;
  x.host = HostName();
  x.station = stationName.empty() ? x.host : stationName;
  x.lot = lot;
  x.operatorName = operatorName;
  uint64_t size = 0;
  if (!FileDigest("Updater.ini", &size, &x.iniSha256)) x.iniSha256.clear();
  x.package = package.versions;
  return x;
}

std::vector<std::string> RecordNameArgs(const LedgerContext& x) {
  std::vector<std::string> args = {"--station", x.station};
  if (!x.lot.empty()) args.insert(args.end(), {"--lot", x.lot});
  if (!x.operatorName.empty()) args.insert(args.end(), {"--operator", x.operatorName});
  return args;
}

std::string LedgerHeader() {
  return "time,host,station,lot,operator,slot,port,serial,model,versions_before,versions_after,"
         "Micro,device1,device5,FPGA,EDID,seconds,outcome,result,reason,ini_sha256,record\n";
}

std::string LedgerLine(const LedgerContext& x, const std::string& utc, const std::string& slot,
                       const CardResult& card) {
  std::string before, after;
  for (const char* key : {"micro", "device1", "device5", "fpga"}) {
    std::string was;
    bool asked = false;
    for (const auto& v : card.versionsBefore) {
      if (v.first != key) continue;
      was = Trimmed(v.second);
      asked = true;
    }
    if (!asked) continue;
    std::string now = was;
    for (const PackageVersion& p : x.package)
      if (VersionKey(p.component) == key && Written(card, p.component)) now = p.version;
    before += (before.empty() ? "" : " ") + std::string(key) + "=" + was;
    after += (after.empty() ? "" : " ") + std::string(key) + "=" + now;
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", card.seconds);
  std::string reason = card.detail;
  if (!card.passed && !card.failedStep.empty())
    reason = card.failedStep + (reason.empty() ? "" : ": " + reason);
  std::string line;
  for (const std::string& f : {utc, x.host, x.station, x.lot, x.operatorName, slot, card.port, card.serial,
                               card.card, before, after})
    line += Field(f) + ",";
  for (const char* c : kComponents) line += Field(ComponentResult(card, c)) + ",";
  line += std::string(seconds) + "," + (card.passed ? "PASS" : "FAIL") + "," + Field(card.result) + "," +
          Field(reason) + "," + x.iniSha256 + "," + Field(card.record) + "\n";
  return line;
}

bool LedgerWritable(const std::string& path) {
  std::string error;
  if (AppendToLedger(path, LedgerHeader(), "", error)) return true;
  std::fprintf(stderr, "updater-station: cannot write the ledger %s: %s\n", path.c_str(), error.c_str());
  return false;
}

bool AppendLedgerLine(const std::string& path, const LedgerContext& context, const std::string& slot,
                      const CardResult& card) {
  const std::string utc = UtcText(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
  std::string error;
  if (AppendToLedger(path, LedgerHeader(), LedgerLine(context, utc, slot, card), error)) return true;
  std::fprintf(stderr, "updater-station: cannot write the ledger %s: %s\n", path.c_str(), error.c_str());
  return false;
}
