#include "station/station_run.h"
#include "core/calendar.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/tick.h"
#include "station/bench_cards.h"
#include "station/card_run.h"
#include "station/child_process.h"
#include "station/ledger.h"
#include "station/summary_report.h"

namespace {

constexpr uint32_t kPollMs = 50;

std::string UtcNow(const char* format) { return UtcText(std::time(nullptr), format); }

std::vector<LiveCard> LiveCards(const std::vector<CardRun>& cards) {
  std::vector<LiveCard> live;
  for (const CardRun& c : cards) live.push_back(c.Live());
  return live;
}

// Starts waiting cards while fewer than `jobs` run.
void StartWaiting(std::vector<CardRun>& cards, const Bench& bench, size_t jobs) {
  size_t running = 0;
  for (const CardRun& c : cards) running += c.Running() ? 1u : 0u;
  for (CardRun& c : cards) {
    if (running >= jobs) break;
    if (c.phase() != CardRun::Phase::kWaiting) continue;
    c.Start(bench);
    if (c.Running()) ++running;
  }
}

// Polls the cards until every one ended, or after an interrupt every running one did.
// True when interrupted.
bool RunBench(std::vector<CardRun>& cards, const Bench& bench, size_t jobs, LiveTable& live) {
  bool stopping = false;
  for (;;) {
    if (InterruptAsked() && !stopping) {
      stopping = true;
      for (CardRun& c : cards) c.AskToStop(StopReason::kInterrupt);
    }
    if (!stopping) StartWaiting(cards, bench, jobs);
    bool active = false;
    for (CardRun& c : cards) active = c.Poll(bench, stopping) || active;
    bool waiting = false;
    for (const CardRun& c : cards) waiting = waiting || c.phase() == CardRun::Phase::kWaiting;
    live.Show(LiveCards(cards), false);
    if (!active && (!waiting || stopping)) return stopping;
    SleepMs(kPollMs);
  }
}

}  // namespace

int RunStation(const StationOptions& o) {
  Bench bench;
  bench.updater = OwnFolder() + UpdaterFileName();
  bench.out = o.out.empty() ? UtcNow("station-%Y%m%d-%H%M%S") : o.out;
  if (o.verify) bench.updateArgs.push_back("--verify");
  std::vector<CardRun> cards;
  for (CardId& id : BenchCards(o, bench.updater)) cards.emplace_back(std::move(id));
  // --all that found no card leaves no empty folder behind.
  if (cards.empty()) return 1;
  if (!o.ledger.empty() && !LedgerWritable(o.ledger)) return 1;
  std::error_code ec;
  std::filesystem::create_directories(bench.out, ec);
  if (ec || !std::filesystem::is_directory(bench.out)) {
    std::fprintf(stderr, "updater-station: cannot make the folder %s\n", bench.out.c_str());
    return 1;
  }
  CatchInterrupt();

  bench.package = ReadPackage();
  const LedgerContext names = StationLedger(o.stationName, o.lot, o.operatorName, bench.package);
  bench.recordArgs = RecordNameArgs(names);
  const double bound = o.timeLimit > 0 ? o.timeLimit : TimeBound(bench.package);
  bench.updateLimitMs = static_cast<uint32_t>(bound * 1000);
  bench.checkAfter = o.checkAfter;
  const size_t jobs = o.jobs > 0 ? static_cast<size_t>(o.jobs) : cards.size();

  StationSummary summary;
  summary.started = UtcNow("%Y-%m-%dT%H:%M:%SZ");
  summary.folder = std::filesystem::current_path(ec).string();
  summary.jobs = static_cast<int>(jobs);
  summary.checkAfter = o.checkAfter;
  const uint32_t start = GetTick();
  LiveTable live(OutputIsTerminal(), start);
  std::printf("updater-station: %zu card(s), %zu at once, records and logs in %s, time limit %.0f s\n",
              cards.size(), jobs, bench.out.c_str(), bound);

  summary.interrupted = RunBench(cards, bench, jobs, live);
  for (CardRun& c : cards) c.CloseUnrun();
  live.Show(LiveCards(cards), true);

  summary.seconds = static_cast<double>(GetTick() - start) / 1000.0;
  bool allPassed = !cards.empty();
  for (const CardRun& c : cards) {
    summary.cards.push_back(c.Result());
    allPassed = allPassed && c.Result().passed;
  }
  bool written = ReportSummary(summary, bench.out);
  if (!o.ledger.empty()) {
    for (const CardResult& c : summary.cards)
      if (c.result != "not run") written = AppendLedgerLine(o.ledger, names, c.port, c) && written;
  }
  return allPassed && written ? 0 : 1;
}
