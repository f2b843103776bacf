// The JSON side of the station: reading the updater's run records and writing the
// summary. Only this file includes nlohmann-json: the header is slow to compile.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

#include "station/card_result.h"

using nlohmann::json;

namespace {

// The text at `key` of an object, or empty (also for null).
std::string Text(const json& j, const char* key) {
  if (!j.is_object()) return "";
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

const json& Member(const json& j, const char* key) {
  static const json kNull;
  if (!j.is_object()) return kNull;
  const auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}

}  // namespace

RecordView ReadRunRecord(const std::string& path) {
  RecordView r;
  std::ifstream in(path, std::ios::binary);
  if (!in) return r;
  const json j = json::parse(in, nullptr, false);
  const json& version = Member(j, "formatVersion");
  if (j.is_discarded() || Text(j, "format") != "updater-run-record" || (version != 1 && version != 2))
    return r;
  r.read = true;
  r.serial = Text(Member(j, "bridge"), "usbSerial");
  r.card = Text(Member(j, "card"), "modelName");
  r.startup = Text(Member(j, "startup"), "found");
  r.outcome = Text(j, "outcome");
  // The message that decided the failed step, where the record tells it.
  r.lastFailure = Text(j, "failureMessage");
  if (r.lastFailure.empty()) r.lastFailure = Text(j, "lastFailureMessage");
  const json& status = Member(j, "exitStatus");
  if (status.is_number_integer()) r.exitStatus = status.get<int>();
  const json& comps = Member(j, "components");
  if (comps.is_array()) {
    for (const json& c : comps)
      r.components.push_back({Text(c, "name"), Text(c, "decision"), Text(c, "result")});
  }
  const json& journal = Member(j, "journal");
  if (journal.is_array()) {
    for (const json& e : journal) {
      const std::string component = Text(e, "component");
      r.resumed.push_back(Text(e, "action") == "reset-first" ? "reset after " + component
                                                             : "resumes " + component);
    }
  }
  const json& versions = Member(j, "versions");
  if (versions.is_object()) {
    for (auto it = versions.begin(); it != versions.end(); ++it)
      if (it.value().is_string()) r.versions.emplace_back(it.key(), it.value().get<std::string>());
  }
  return r;
}

bool WriteSummaryJson(const StationSummary& s, const std::string& path) {
  json cards = json::array();
  for (const CardResult& c : s.cards) {
    cards.push_back({{"port", c.port},
                     {"serial", c.serial.empty() ? json(nullptr) : json(c.serial)},
                     {"card", c.card.empty() ? json(nullptr) : json(c.card)},
                     {"result", c.result},
                     {"passed", c.passed},
                     {"failedStep", c.failedStep.empty() ? json(nullptr) : json(c.failedStep)},
                     {"detail", c.detail.empty() ? json(nullptr) : json(c.detail)},
                     {"written", c.written},
                     {"seconds", c.seconds},
                     {"cpuSeconds", c.cpuSeconds},
                     {"exitStatus", c.exitStatus < 0 ? json(nullptr) : json(c.exitStatus)},
                     {"record", c.record},
                     {"log", c.log}});
  }
  size_t passed = 0;
  for (const CardResult& c : s.cards) passed += c.passed ? 1 : 0;
  const json j = {{"format", "updater-station-summary"},
                  {"formatVersion", 1},
                  {"started", s.started},
                  {"seconds", s.seconds},
                  {"packageFolder", s.folder},
                  {"jobs", s.jobs},
                  {"checkAfter", s.checkAfter},
                  {"interrupted", s.interrupted},
                  {"passed", passed},
                  {"failed", s.cards.size() - passed},
                  {"cards", cards}};
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << j.dump(2) << "\n";
    out.flush();
    if (!out) return false;
  }
  std::remove(path.c_str());  // Windows' rename does not replace
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}
