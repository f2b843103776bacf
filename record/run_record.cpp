#include "record/run_record.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "core/console.h"
#include "core/exit_status.h"
#include "core/interrupt.h"
#include "core/tick.h"
#include "link/port_discovery.h"
#include "record/run_facts.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The retry messages of the programmers ("Time Out...Retry...", "Timeout. Retry...SendISP").
class RetryCounter : public ConsoleTap {
public:
  void Seen(const char* text, size_t n, bool) override {
    const std::string chunk(text, n);
    for (size_t at = chunk.find("Retry"); at != std::string::npos; at = chunk.find("Retry", at + 5)) {
      ++Facts().retriesSeen;
    }
  }
};
RetryCounter g_retries;

bool IsFolder(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error);
}

}  // namespace

bool IsFailureMessage(const std::string& line) {
  static const char* const kWords[] = {"error",
                                       "unable",
                                       "cannot",
                                       "failed",
                                       "not found",
                                       "does not respond",
                                       "wrong card",
                                       "must be",
                                       "reboot",
                                       "was lost",
                                       "interrupted",
                                       "too long",
                                       "bad ",
                                       "unknown option",
                                       "not implemented",
                                       "not supported",
                                       "nothing was written",
                                       "refused",
                                       "not checked",
                                       "timeout",
                                       "invalid",
                                       "ack not",
                                       "nack",
                                       "incompatible",
                                       "doesn't exist",
                                       "not setted",
                                       "too short",
                                       "no block data",
                                       "missing or unreadable",
                                       "did not answer",
                                       "has no file",
                                       "nothing to"};
  const std::string lower = Lower(line);
  for (const char* w : kWords) {
    if (lower.find(w) != std::string::npos) return true;
  }
  // "Mismatch Total 3": a count above zero.
  const size_t at = lower.find("mismatch total ");
  return at != std::string::npos && lower.compare(at + 15, 2, "0 ") != 0 &&
         lower.compare(at + 15, std::string::npos, "0") != 0;
}

bool IsRetryMessage(const std::string& line) { return line.find("Retry") != std::string::npos; }

std::optional<std::string> BridgeSerialOf(const std::optional<std::string>& opened) {
  if (!opened) return std::nullopt;
  for (const PortListing& p : ListBridgePorts()) {
    if (Lower(p.name) == Lower(*opened) && p.serial != "-" && !p.serial.empty()) return p.serial;
  }
  return std::nullopt;
}

RunRecorder::RunRecorder(int argc, const char* const* argv)
    : startTime_(std::chrono::system_clock::now()), startTick_(GetTick()) {
  ResetFacts();
  for (int i = 1; i < argc; ++i) arguments_.push_back(argv[i]);
  AddConsoleTap(this);
  AddConsoleTap(&g_retries);
  hook_ = AddInterruptHook([this] { Write(kExitInterrupted); });
}

RunRecorder::~RunRecorder() {
  RemoveInterruptHook(hook_);
  RemoveConsoleTap(&g_retries);
  RemoveConsoleTap(this);
}

bool RunRecorder::SetPath(const std::string& path) {
  path_ = path;
  if (path.empty()) return true;
  if (IsFolder(path)) return false;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (!IsFolder(folder.empty() ? "." : folder)) return false;
  std::error_code error;
  if (std::filesystem::exists(path, error)) {
    // Opened for update, not truncated: the old record stays as it is until the end.
    std::FILE* existing = std::fopen(path.c_str(), "r+b");
    if (!existing) return false;
    std::fclose(existing);
  }
  std::string probe;
  std::FILE* file = CreateTemporaryBeside(path, &probe);
  if (!file) return false;
  std::fclose(file);
  std::remove(probe.c_str());
  return true;
}

void RunRecorder::LineBegins() { lineOwner_ = Facts().running; }

void RunRecorder::Seen(const char* text, size_t n, bool toErr) {
  size_t from = 0;
  while (from < n) {
    size_t end = from;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    if (end > from) {
      ConsoleLines::Seen(text + from, end - from, toErr);
      // Text printed while a programmer runs makes the line that programmer's.
      if (Facts().running) lineOwner_ = Facts().running;
    }
    if (end < n) ConsoleLines::Seen(text + end, 1, toErr);
    from = end + 1;
  }
}

void RunRecorder::Line(const std::string& text, uint32_t) {
  if (!IsFailureMessage(text)) return;
  lastFailure_ = text;
  if (IsRetryMessage(text)) return;
  lastDeciding_ = text;
  if (lineOwner_) ComponentOf(*lineOwner_).message = text;
}

bool RunRecorder::Write(int exitStatus) {
  if (written_ || path_.empty()) return writtenOk_;
  written_ = true;
  Finish();
  const RecordContext context{arguments_, startTime_,   startTick_,  GetTick(),
                              exitStatus, lastFailure_, production_, lastDeciding_};
  const std::string text = RecordText(context);
  std::string temporary;
  std::FILE* file = CreateTemporaryBeside(path_, &temporary);
  bool ok = file != nullptr;
  if (file) {
    ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    SyncFile(file);
    ok = std::fclose(file) == 0 && ok;
  }
  if (ok) ok = MoveIntoPlace(temporary, path_);
  if (!ok) {
    if (!temporary.empty()) std::remove(temporary.c_str());
    ConsoleErrorf("\nThe run record %s could not be written.\n", path_.c_str());
  }
  writtenOk_ = ok;
  return ok;
}
