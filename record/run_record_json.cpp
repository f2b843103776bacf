// The record's JSON, with nlohmann-json. Only this file includes it.
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "config/card_models.h"
#include "config/ini.h"
#include "config/updater_ini.h"
#include "core/calendar.h"
#include "core/exit_status.h"
#include "core/interrupt.h"
#include "core/program_name.h"
#include "record/run_facts.h"
#include "record/run_record.h"
#include "updater_version.h"

using nlohmann::json;

namespace {

constexpr int kFormatVersion = 2;

template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string IsoTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  const std::string text = UtcText(seconds, "%Y-%m-%dT%H:%M:%S");
  char full[48];
  std::snprintf(full, sizeof full, "%s.%03dZ", text.c_str(), static_cast<int>(ms));
  return full;
}

double Seconds(uint32_t ms) { return ms / 1000.0; }

// A refusal text as the console showed it, without its line ends.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.erase(text.begin());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A text from the card or Updater.ini without its line ends ("1.02\r" is 1.02).
std::string WithoutLineEnds(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

json TextOrNull(const std::optional<std::string>& text) {
  return text ? json(WithoutLineEnds(*text)) : json(nullptr);
}

bool IniReadable() {
  std::FILE* f = std::fopen(kIniFileName, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// An Updater.ini value as written; null when missing or when there is no Updater.ini.
json IniValue(const char* section, const char* key) {
  if (!IniReadable()) return nullptr;
  Ini ini;
  ini.SetFileName(kIniFileName);
  char value[Ini::kValueSize];
  if (!ini.GetField(section, key, value, sizeof value)) return nullptr;
  return WithoutLineEnds(value);
}

json Package(const RunFacts& f) {
  uint64_t size = 0;
  std::string sha;
  const bool read = FileDigest(kIniFileName, &size, &sha);
  json targets = json::object();
  for (uint8_t number : {kTargetMicro, kTargetDevice1, kTargetDevice5, kTargetFpga}) {
    std::string name = ComponentKey(number);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    targets[name] = IniValue("Device Version", ComponentKey(number));
  }
  return {{"updaterIni",
           {{"size", read ? json(size) : json(nullptr)}, {"sha256", read ? json(sha) : json(nullptr)}}},
          {"targets", targets},
          {"refusals", f.refusals}};
}

// A console line as the record gives it: without the blanks that pad it for the screen.
std::string Message(const std::string& line) {
  std::string text = Trimmed(line);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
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
          {"firmwareVersion", TextOrNull(f.firmwareVersion)},
          {"modelCode", OrNull(f.modelCode)},
          {"modelName", name},
          {"configuredType", IniValue("Hardware", "Card Type")},
          {"configuredTypeCode", OrNull(f.configuredType)}};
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

json ReadBack(const ComponentFacts& c) {
  if (!c.readBack) return nullptr;
  return {{"read", c.readBack->read},
          {"equal", c.readBack->read && c.readBack->mismatches == 0},
          {"differingWords", c.readBack->mismatches}};
}

json Components(const RunFacts& f, uint32_t startTick) {
  json components = json::array();
  for (const ComponentFacts& c : f.components) {
    const bool decided = c.result != "ok" && c.result != "not run" && !c.message.empty();
    components.push_back(
        {{"name", ComponentKey(c.number)},
         {"decision", c.decision},
         {"file", c.path.empty() ? json(nullptr) : json(c.path)},
         {"result", c.result},
         {"message", decided ? json(Message(c.message)) : json(nullptr)},
         {"readBack", ReadBack(c)},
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

// The first step that failed, and the message that decided it; both null on success.
json FailedStep(const RunFacts& f, int status) {
  if (status == kExitSuccess) return nullptr;
  if (!f.failedStep.empty()) return f.failedStep;
  if (status == kExitUsage) return "command-line";
  return f.step.empty() ? json(nullptr) : json(f.step);
}

json FailureMessage(const RunFacts& f, int status, const std::string& lastDeciding) {
  if (status == kExitSuccess) return nullptr;
  for (const ComponentFacts& c : f.components) {
    if (ComponentKey(c.number) == f.failedStep && !c.message.empty()) return Message(c.message);
  }
  if (f.failedStep == "package" && !f.refusals.empty()) return f.refusals.front();
  return lastDeciding.empty() ? json(nullptr) : json(Message(lastDeciding));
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
       {{"micro", TextOrNull(f.micro)},
        {"device1", TextOrNull(f.device1)},
        {"device5", TextOrNull(f.device5)},
        {"fpga", TextOrNull(f.fpga)}}},
      {"package", Package(f)},
      {"files", Files(f)},
      {"components", Components(f, c.startTick)},
      {"command", Command(f)},
      {"journal", JournalActions(f)},
      {"exitStatus", c.exitStatus},
      {"outcome", Outcome(c.exitStatus)},
      {"failedStep", FailedStep(f, c.exitStatus)},
      {"failureMessage", FailureMessage(f, c.exitStatus, c.lastDeciding)},
      // A pass carries no failure: lines such as "Reboot the device." were no failure of it.
      {"lastFailureMessage",
       c.exitStatus == kExitSuccess || c.lastFailure.empty() ? json(nullptr) : json(c.lastFailure)},
      {"production", Production(c.production)},
  };
  // Texts from the card or the command line need not be UTF-8.
  return record.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
