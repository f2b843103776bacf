/*
 * Prepares what a station run needs. BenchFor fills in what the options and the clock decide;
 * OpenBench completes the same Bench with what depends on the folder and the package, so it must
 * come second. SummaryFor stands apart and only starts the summary.
 */
#include "station/bench_setup.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/calendar.h"
#include "station/child_process.h"
#include "station/out_folder.h"
#include "station/package.h"

Bench BenchFor(const StationOptions& o) {
  Bench bench;
  bench.updater = OwnFolder() + UpdaterFileName();
  bench.out = o.out.empty() ? UtcText(std::time(nullptr), "station-%Y%m%d-%H%M%S") : o.out;
  bench.checkAfter = o.checkAfter;
  if (o.verify) bench.updateArgs.push_back("--verify");
  return bench;
}

bool OpenBench(const StationOptions& o, Bench& bench, LedgerContext& names, double& bound) {
  std::error_code ec;
  std::filesystem::create_directories(bench.out, ec);
  if (ec || !std::filesystem::is_directory(bench.out)) {
    std::fprintf(stderr, "updater-station: cannot make the folder %s\n", bench.out.c_str());
    return false;
  }
  CatchInterrupt();
  bench.package = ReadPackage();
  names = StationLedger(o.stationName, o.lot, o.operatorName, bench.package);
  bench.recordArgs = RecordNameArgs(names);
  bound = o.timeLimit > 0 ? o.timeLimit : TimeBound(bench.package);
  // Seconds to milliseconds: a bound of 90 gives 90000.
  bench.updateLimitMs = static_cast<uint32_t>(bound * 1000);
  return true;
}

StationSummary SummaryFor(const StationOptions& o, int jobs) {
  StationSummary summary;
  summary.started = UtcText(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
  std::error_code ec;
  // With an error code the call does not throw; on failure the folder stays empty.
  summary.folder = std::filesystem::current_path(ec).string();
  summary.jobs = jobs;
  summary.checkAfter = o.checkAfter;
  return summary;
}
