// The record's JSON, with nlohmann-json. Only this file includes it.
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>

#include "config/card_models.h"
#include "config/updater_ini.h"
#include "core/exit_status.h"
#include "core/interrupt.h"
#include "core/program_name.h"
#include "record/run_facts.h"
#include "record/run_record.h"
#include "updater_version.h"

using nlohmann::json;

namespace {

constexpr int kFormatVersion = 1;

template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string IsoTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm utc{};
#if defined(_WIN32)
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(ms));
  return full;
}

double Seconds(uint32_t ms) { return ms / 1000.0; }

// A refusal text as the console showed it, without its line ends.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(text.begin());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

std::string WorkingDirectory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? "" : cwd.string();
}

json Bridge(const RunFacts& f) {
  json part = nullptr;
  if (f.bridgePart)
    part = *f.bridgePart >= 1 && *f.bridgePart <= 3 ? json("CP210" + std::to_string(*f.bridgePart))
                                                    : json("unknown");
  return {{"partNumber", OrNull(f.bridgePart)},
          {"part", part},
          {"usbSerial", OrNull(BridgeSerialOf(f.portOpened))}};
}

json Card(const RunFacts& f) {
  json name = nullptr;
  const CardModel* model = f.modelCode ? FindCardModel(*f.modelCode) : nullptr;
  if (model) name = model->bannerName;
  return {{"cardVersion", OrNull(f.cardVersion)},
          {"firmwareVersion", OrNull(f.firmwareVersion)},
          {"modelCode", OrNull(f.modelCode)},
          {"modelName", name},
          {"configuredType", OrNull(f.configuredType)}};
}

json Files(const RunFacts& f) {
  json files = json::array();
  for (const FileFacts& file : f.files) {
    uint64_t size = 0;
    std::string sha;
    const bool read = FileDigest(file.path, &size, &sha);
    files.push_back({{"path", file.path},
                     {"use", file.use},
                     {"size", read ? json(size) : json(nullptr)},
                     {"sha256", read ? json(sha) : json(nullptr)},
                     {"refused", file.refusal.empty() ? json(nullptr) : json(Trimmed(file.refusal))}});
  }
  return files;
}

json Components(const RunFacts& f, uint32_t startTick) {
  json components = json::array();
  for (const ComponentFacts& c : f.components) {
    components.push_back(
        {{"name", ComponentKey(c.number)},
         {"decision", c.decision},
         {"file", c.path.empty() ? json(nullptr) : json(c.path)},
         {"result", c.result},
         {"startSeconds", c.startTick ? json(Seconds(*c.startTick - startTick)) : json(nullptr)},
         {"durationSeconds", c.startTick ? json(Seconds(c.durationMs)) : json(nullptr)},
         {"bytesSent", c.bytesSent},
         {"retries", c.retries}});
  }
  return components;
}

json Command(const RunFacts& f) {
  if (!f.command) return nullptr;
  const CommandFacts& c = *f.command;
  return {{"word", c.word},
          {"argument", OrNull(c.argument)},
          {"result", c.result},
          {"mismatches", OrNull(c.mismatches)}};
}

json JournalActions(const RunFacts& f) {
  json entries = json::array();
  for (const JournalFacts& j : f.journal) {
    entries.push_back({{"component", j.component},
                       {"file", j.file},
                       {"sha256", j.sha256},
                       {"begun", j.begun},
                       {"ended", j.ended.empty() ? json(nullptr) : json(j.ended)},
                       {"action", j.action}});
  }
  return entries;
}

const char* Outcome(int status) {
  switch (status) {
    case kExitSuccess: return "success";
    case kExitUsage: return "usage";
    case kExitInterrupted: return "interrupted";
    default: return "failure";
  }
}

json Production(const std::vector<std::string>& names) {
  static const char* const kKeys[] = {"lot", "operator", "station", "slot"};
  json out = json::object();
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = i < names.size() ? names[i] : "";
    out[kKeys[i]] = name.empty() ? json(nullptr) : json(name);
  }
  return out;
}

}  // namespace

std::string RecordText(const RecordContext& c) {
  const RunFacts& f = Facts();
  const json record = {
      {"format", "updater-run-record"},
      {"formatVersion", kFormatVersion},
      {"updaterVersion", UPDATER_VERSION_TEXT},
      {"program", VersionText()},
      {"startTime", IsoTime(c.startTime)},
      {"durationSeconds", Seconds(c.endTick - c.startTick)},
      {"host", HostName()},
      {"workingDirectory", WorkingDirectory()},
      {"arguments", c.arguments},
      {"port", {{"given", OrNull(f.portGiven)}, {"opened", OrNull(f.portOpened)}}},
      {"bridge", Bridge(f)},
      {"startup", {{"found", OrNull(f.startup)}, {"result", OrNull(f.startLink)}}},
      {"card", Card(f)},
      {"versions",
       {{"micro", OrNull(f.micro)},
        {"device1", OrNull(f.device1)},
        {"device5", OrNull(f.device5)},
        {"fpga", OrNull(f.fpga)}}},
      {"files", Files(f)},
      {"components", Components(f, c.startTick)},
      {"command", Command(f)},
      {"journal", JournalActions(f)},
      {"exitStatus", c.exitStatus},
      {"outcome", Outcome(c.exitStatus)},
      {"lastFailureMessage", c.lastFailure.empty() ? json(nullptr) : json(c.lastFailure)},
      {"production", Production(c.production)},
  };
  // Texts from the card or the command line need not be UTF-8.
  return record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
