#include "station/watch_run.h"
#include "core/calendar.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

#include "core/tick.h"
#include "station/bench_setup.h"
#include "station/card_run.h"
#include "station/child_process.h"
#include "station/ledger.h"
#include "station/out_folder.h"
#include "station/port_watch.h"
#include "station/slot_table.h"
#include "station/slots_file.h"
#include "station/summary_report.h"

namespace {

// Each round reads every running card's output and asks after its end: with 32 cards,
// a round each 50 ms took the station 0.5 % of a core.
constexpr uint32_t kPollMs = 100;
constexpr uint32_t kSettleMs = 1000;  // a port gone again sooner was a bouncing contact
constexpr uint32_t kCheckLimitMs = 60000;

std::string UtcNow(const char* format) { return UtcText(std::time(nullptr), format); }

// One place a card is plugged into: a slot of the slots file, or a port.
struct Place {
  std::string name;
  PortListing port;
  bool plugged = false;
  bool lost = false;  // unplugged while its run was under way
  bool counted = false;
  int runs = 0;
  std::unique_ptr<CardRun> run;
};

// Runs `updater --check-package` to its end: its exit status, -1 when it did not run.
int CheckPackage(const std::string& updater, std::string& output) {
  ChildProcess child;
  std::string error;
  if (!child.Start(updater, {"--check-package"}, error)) {
    output = error;
    return -1;
  }
  const uint32_t start = GetTick();
  ChildEnd end;
  while ((end = child.Poll()).kind == ChildEnd::kRunning) {
    child.ReadOutput(output);
    if (GetTick() - start > kCheckLimitMs) child.Kill();
    SleepMs(20);
  }
  child.ReadOutput(output);
  return end.kind == ChildEnd::kExited ? end.code : -1;
}

// A name for this run's files that no earlier run in the folder has.
std::string RunStem(const std::string& out, const Place& p) {
  const std::string base = FileStem(p.name) + "-" + UtcNow("%Y%m%dT%H%M%SZ");
  std::string stem = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(InFolder(out, stem + ".json"), ec) ||
                  std::filesystem::exists(InFolder(out, stem + ".log"), ec);
       ++n)
    stem = base + "-" + std::to_string(n);
  return stem;
}

SlotRow RowOf(const Place& p) {
  SlotRow r;
  r.slot = p.name;
  r.port = p.port.name;
  r.serial = p.port.serial == "-" ? "" : p.port.serial;
  if (!p.run) {
    r.step = p.plugged ? "waiting" : "free";
    return r;
  }
  const LiveCard l = p.run->Live();
  if (!l.serial.empty()) r.serial = l.serial;
  r.model = l.card;
  r.started = l.started;
  r.startTick = l.startTick;
  r.endTick = l.endTick;
  if (p.run->phase() == CardRun::Phase::kDone || p.run->phase() == CardRun::Phase::kNotRun) {
    r.done = true;
    const CardResult& c = p.run->Result();
    r.passed = c.passed;
    r.reason = c.failedStep.empty() ? c.detail : c.failedStep + (c.detail.empty() ? "" : ": " + c.detail);
    if (p.lost) r.reason = "lost";
  } else {
    r.step = l.step;
  }
  return r;
}

}  // namespace

int RunWatch(const StationOptions& o) {
  Bench bench = BenchFor(o);

  std::vector<Slot> slots;
  if (!o.slots.empty()) {
    std::string error;
    if (!ReadSlotsFile(o.slots, slots, error)) {
      std::fprintf(stderr, "updater-station: the slots file %s: %s\n", o.slots.c_str(), error.c_str());
      return 1;
    }
  }
  // Interlock: a package with any finding would pass cards that were never updated.
  std::string checkOutput;
  if (CheckPackage(bench.updater, checkOutput) != 0) {
    std::fputs(checkOutput.c_str(), stdout);
    std::fprintf(stderr, "updater-station: the package check found a fault; no card is started\n");
    return 1;
  }
  if (!o.ledger.empty()) {
    std::string error;
    if (!AppendToLedger(o.ledger, LedgerHeader(), "", error)) {
      std::fprintf(stderr, "updater-station: cannot write the ledger %s: %s\n", o.ledger.c_str(),
                   error.c_str());
      return 1;
    }
  }
  LedgerContext ledger;
  double bound = 0;
  if (!OpenBench(o, bench, ledger, bound)) return 1;
  const size_t jobs = o.jobs > 0 ? static_cast<size_t>(o.jobs) : 1000;
  StationSummary summary = SummaryFor(o, o.jobs);
  const uint32_t start = GetTick();
  const bool terminal = OutputIsTerminal();
  const char* noColor = std::getenv("NO_COLOR");
  SlotTable table(terminal, !(noColor && *noColor), o.bell, start);
  std::printf("updater-station --watch: records and logs in %s, time limit %.0f s; Ctrl-C ends\n",
              bench.out.c_str(), bound);

  std::vector<Place> places;
  for (const Slot& s : slots) {
    Place p;
    p.name = s.name;
    p.port.name = "-";
    places.push_back(std::move(p));
  }
  std::unique_ptr<PortSource> source = MakeMachinePortSource();
  PlugTracker tracker(kSettleMs);
  std::vector<PlugTracker::Event> events = tracker.Begin(source->Present(start), o.ignorePresent, start);
  TableHead head;
  head.date = UtcNow("%Y-%m-%d");
  bool stopping = false, ledgerBroken = false;

  for (;;) {
    const uint32_t now = GetTick();
    if (InterruptAsked() && !stopping) {
      stopping = true;
      // Ctrl-C is how a day's watch ends: interrupted only when it cut a card's run.
      for (Place& p : places) {
        if (!p.run) continue;
        summary.interrupted = summary.interrupted || p.run->Running();
        p.run->AskToStop(StopReason::kInterrupt);
      }
    }
    if (!stopping) {
      for (const PlugTracker::Event& e : tracker.Update(source->Present(now), now)) events.push_back(e);
    }
    for (const PlugTracker::Event& e : events) {
      Place* place = nullptr;
      const Slot* slot = slots.empty() ? nullptr : SlotOf(slots, e.port);
      for (Place& p : places) {
        if (slot ? p.name == slot->name : p.port.name == e.port.name) place = &p;
      }
      if (e.kind == PlugTracker::Event::kUnplugged) {
        if (!place || place->port.name != e.port.name) continue;
        place->plugged = false;
        if (place->run && place->run->Running()) {
          place->lost = true;
          place->run->AskToStop(StopReason::kInterrupt);
        } else if (place->run) {
          place->run.reset();
          place->lost = false;
        }
        continue;
      }
      if (!slots.empty() && !slot) {
        const std::string at = e.port.location == "-" ? "" : " (USB " + e.port.location + ")";
        table.Say("updater-station: " + e.port.name + at + " is in no slot of the slots file; ignored");
        continue;
      }
      if (!place) {
        places.emplace_back();
        place = &places.back();
        place->name = slot ? slot->name : e.port.name;
      }
      place->port = e.port;
      place->plugged = true;
      place->lost = false;
      place->counted = false;
      CardId id{e.port.name, "", e.port.serial == "-" ? "" : e.port.serial, place->name};
      id.stem = RunStem(bench.out, *place);
      place->run.reset(new CardRun(id));
      ++place->runs;
    }
    events.clear();

    size_t running = 0;
    for (Place& p : places) running += p.run && p.run->Running() ? 1u : 0u;
    for (Place& p : places) {
      if (!p.run || p.run->phase() != CardRun::Phase::kWaiting || stopping || ledgerBroken || running >= jobs)
        continue;
      p.run->Start(bench);
      if (p.run->Running()) ++running;
    }
    bool active = false;
    for (Place& p : places) {
      if (!p.run) continue;
      active = p.run->Poll(bench, stopping) || active;
      const CardRun::Phase phase = p.run->phase();
      if (p.counted || (phase != CardRun::Phase::kDone && phase != CardRun::Phase::kNotRun)) continue;
      p.counted = true;
      CardResult result = p.run->Result();
      if (phase == CardRun::Phase::kNotRun) {
        p.run->CloseUnrun();
        result = p.run->Result();
      }
      if (p.lost) {
        result.passed = false;
        result.result = "failed";
        result.detail = "lost";
      }
      const std::string today = UtcNow("%Y-%m-%d");
      if (today != head.date) {
        head = TableHead();
        head.date = today;
      }
      ++(result.passed ? head.passed : head.failed);
      table.Result();
      summary.cards.push_back(result);
      if (!o.ledger.empty() && !ledgerBroken && !AppendLedgerLine(o.ledger, ledger, p.name, result)) {
        ledgerBroken = true;
        table.Say("updater-station: no further card is started");
      }
    }
    std::vector<SlotRow> rows;
    for (const Place& p : places) rows.push_back(RowOf(p));
    table.Show(head, rows, false);
    if ((stopping || (ledgerBroken && !active)) && !active) break;
    SleepMs(kPollMs);
  }
  std::vector<SlotRow> rows;
  for (const Place& p : places) rows.push_back(RowOf(p));
  table.Show(head, rows, true);

  summary.seconds = static_cast<double>(GetTick() - start) / 1000.0;
  bool allPassed = !ledgerBroken && !summary.interrupted;
  for (const CardResult& c : summary.cards) allPassed = allPassed && c.passed;
  const bool written = ReportSummary(summary, bench.out);
  return allPassed && written ? 0 : 1;
}
