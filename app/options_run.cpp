#include <functional>

#include "app/card_ops.h"
#include "app/entry.h"
#include "app/options.h"
#include "app/program.h"
#include "link/console.h"
#include "link/port_discovery.h"

namespace {

// The options hold for the run and are cleared after it, whatever its outcome.
class OptionsScope {
public:
  explicit OptionsScope(const Options& options) { SetRunOptions(options); }
  ~OptionsScope() { SetRunOptions(Options()); }
  OptionsScope(const OptionsScope&) = delete;
  OptionsScope& operator=(const OptionsScope&) = delete;
};

int Run(int argc, const char* const* argv, const std::function<int(int, const char* const*)>& entry) {
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.done) return line.status;
  if (line.options.listPorts) {
    ConsoleWrite(PortListingText(ListPorts()).c_str());
    return kExitSuccess;
  }
  OptionsScope scope(line.options);
  return entry(static_cast<int>(line.words.size()), line.words.data());
}

}  // namespace

int RunCommandLine(Program& program, int argc, const char* const* argv) {
  return Run(argc, argv, [&](int n, const char* const* words) { return RunEntry(program, n, words); });
}

int RunCommandLine(LSerie& port, CardOps& ops, int argc, const char* const* argv) {
  return Run(argc, argv, [&](int n, const char* const* words) { return RunEntry(port, ops, n, words); });
}
