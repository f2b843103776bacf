#include "station/station_run.h"

#include <cstdio>

#include "core/tick.h"
#include "station/bench_cards.h"
#include "station/bench_setup.h"
#include "station/card_run.h"
#include "station/child_process.h"
#include "station/ledger.h"
#include "station/summary_report.h"

namespace {

constexpr uint32_t kPollMs = 50;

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
  Bench bench = BenchFor(o);
  std::vector<CardRun> cards;
  for (CardId& id : BenchCards(o, bench.updater)) cards.emplace_back(std::move(id));
  // --all that found no card leaves no empty folder behind.
  if (cards.empty()) return 1;
  if (!o.ledger.empty() && !LedgerWritable(o.ledger)) return 1;
  LedgerContext names;
  double bound = 0;
  if (!OpenBench(o, bench, names, bound)) return 1;
  const size_t jobs = o.jobs > 0 ? static_cast<size_t>(o.jobs) : cards.size();

  StationSummary summary = SummaryFor(o, static_cast<int>(jobs));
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
