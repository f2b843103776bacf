#include <functional>
#include <memory>

#include "app/card_ops.h"
#include "app/dispatch.h"
#include "app/entry.h"
#include "app/options.h"
#include "app/package_check.h"
#include "app/program.h"
#include "core/console.h"
#include "link/port_discovery.h"
#include "record/run_log.h"
#include "record/run_record.h"

namespace {

// The options hold for the run and are cleared after it, whatever its outcome.
class OptionsScope {
public:
  explicit OptionsScope(const Options& options) {
    SetRunOptions(options);
    SetKeyWaits(!options.noWait);
  }
  ~OptionsScope() {
    SetRunOptions(Options());
    SetKeyWaits(true);
  }
  OptionsScope(const OptionsScope&) = delete;
  OptionsScope& operator=(const OptionsScope&) = delete;
};

// The log sees the console from the run's first word to its last.
class LogScope {
public:
  explicit LogScope(RunLog* log) : log_(log) {
    if (log_) AddConsoleTap(log_);
  }
  ~LogScope() {
    if (!log_) return;
    RemoveConsoleTap(log_);
    log_->Close();
  }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;

private:
  RunLog* log_;
};

int RefuseFile(const char* option, const std::string& path) {
  ConsoleErrorf("Bad option: %s: %s cannot be written\n%s%s", option, path.c_str(), UsageMessage(),
                kOptionsHint);
  return kExitUsage;
}

int RunWords(const CommandLine& line, const std::function<int(int, const char* const*)>& entry) {
  if (line.options.listPorts) {
    const std::vector<PortListing> ports = ListPorts();
    ConsoleWrite(PortListingText(ports).c_str());
    if (ports.empty()) ConsoleErrorf("No port with a CP210x behind it, and no simulated card here.\n");
    return kExitSuccess;
  }
  std::unique_ptr<RunLog> log;
  if (!line.options.log.empty()) {
    log = std::make_unique<RunLog>();
    if (!log->Open(line.options.log)) return RefuseFile("--log", line.options.log);
  }
  OptionsScope scope(line.options);
  LogScope logScope(log.get());
  if (line.options.checkPackage) return RunPackageCheck();
  // A --port that names no single CP210x is a mistake in the command, told before any
  // port is opened.
  const std::string refusal = PortRefusal(line.options.port);
  if (!refusal.empty()) {
    ConsoleErrorf("%s", refusal.c_str());
    return kExitUsage;
  }
  return entry(static_cast<int>(line.words.size()), line.words.data());
}

int Run(int argc, const char* const* argv, const std::function<int(int, const char* const*)>& entry) {
  // The recorder watches the console from the first word on, refusals included.
  RunRecorder recorder(argc, argv);
  const CommandLine line = ParseCommandLine(argc, argv);
  recorder.SetProduction(
      {line.options.lot, line.options.operatorName, line.options.station, line.options.slot});
  if (!recorder.SetPath(line.options.report)) {
    recorder.SetPath("");
    return RefuseFile("--report", line.options.report);
  }
  int status = line.done ? line.status : RunWords(line, entry);
  // The usage message that follows a refusal is no failure of its own.
  if (!line.refusal.empty()) recorder.NoteFailure(line.refusal);
  // A card without its record must not pass for a good one.
  if (!recorder.Write(status) && status == kExitSuccess) status = kExitFailure;
  return status;
}

}  // namespace

int RunCommandLine(Program& program, int argc, const char* const* argv) {
  return Run(argc, argv, [&](int n, const char* const* words) { return RunEntry(program, n, words); });
}

int RunCommandLine(LSerie& port, CardOps& ops, int argc, const char* const* argv) {
  return Run(argc, argv, [&](int n, const char* const* words) { return RunEntry(port, ops, n, words); });
}
