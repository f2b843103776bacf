// The JSON side of the station: reading the updater's run records and writing the
// summary. Only this file includes nlohmann-json: the header is slow to compile.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

#include "station/card_result.h"

using nlohmann::json;

namespace {

// The value at a '/'-separated path, or null.
const json* At(const json& j, const std::string& path) {
  const json* cur = &j;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    const std::string key = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (!cur->is_object()) return nullptr;
    const auto it = cur->find(key);
    if (it == cur->end()) return nullptr;
    cur = &*it;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return cur;
}

std::string Text(const json& j, std::initializer_list<const char*> paths) {
  for (const char* p : paths) {
    const json* v = At(j, p);
    if (v && v->is_string()) return v->get<std::string>();
    if (v && v->is_number_integer()) return std::to_string(v->get<long long>());
  }
  return "";
}

void ReadComponent(const std::string& name, const json& c, RecordView& r) {
  RecordView::Component out;
  out.name = name.empty() ? Text(c, {"name", "component"}) : name;
  out.decision = Text(c, {"decision"});
  out.result = Text(c, {"result"});
  r.components.push_back(out);
}

}  // namespace

RecordView ReadRunRecord(const std::string& path) {
  RecordView r;
  std::ifstream in(path, std::ios::binary);
  if (!in) return r;
  const json j = json::parse(in, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return r;
  r.read = true;
  r.serial = Text(j, {"bridge/serial", "bridge/usbSerial", "bridge/serialNumber"});
  r.card = Text(j, {"card/model", "card/name", "card/modelName", "card/modelAnswer"});
  r.startup = Text(j, {"startup/found", "startup", "start/found"});
  r.outcome = Text(j, {"outcome"});
  r.lastFailure = Text(j, {"lastFailure", "lastFailureMessage", "failure"});
  const json* status = At(j, "exitStatus");
  if (status && status->is_number_integer()) r.exitStatus = status->get<int>();
  const json* comps = At(j, "components");
  if (comps && comps->is_array()) {
    for (const json& c : *comps) ReadComponent("", c, r);
  } else if (comps && comps->is_object()) {
    for (auto it = comps->begin(); it != comps->end(); ++it) ReadComponent(it.key(), it.value(), r);
  }
  for (const char* key : {"reportedVersions", "versions", "card/versions"}) {
    const json* v = At(j, key);
    if (!v || !v->is_object()) continue;
    for (auto it = v->begin(); it != v->end(); ++it)
      if (it.value().is_string()) r.versions.emplace_back(it.key(), it.value().get<std::string>());
    break;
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
