// Runs of the program on one card that lives on between them: a run with a fault,
// then clean runs of the same package on what the card kept (its memories after a
// power cut; the card itself, still powered, after a lost port, an interrupt or a
// wire fault).
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "journal/journal.h"
#include "record/run_facts.h"
#include "tests/system/faults/transfers.h"

namespace recovery {

using faults::Outcome;
using faults::RunFault;
using faults::Transfer;

// The journal's actions of the run just ended, as the run record names them.
inline std::string JournalActions() {
  std::string out;
  for (const JournalFacts& j : Facts().journal)
    out += (out.empty() ? "" : ", ") + j.action + " (" + j.component + ")";
  return out.empty() ? "-" : out;
}

// One run of `t`'s program on the card of `world`, as it stands. `journal`: the folder
// that keeps the card's journal between runs; empty, each run has a fresh one.
inline Outcome RunOn(SimWorld& world, const Transfer& t, const RunFault& fault, uint32_t keys = 8,
                     const std::string& journal = "") {
  WorkDir dir;
  Options options;
  options.journal = journal;
  SetRunOptions(options);
  for (const auto& f : t.files) dir.Write(f.first, f.second);
  dir.Write("Updater.ini", t.ini);
  CaptureConsole console;
  console.PushKeys(std::string(keys, ' '));
  const uint64_t startUs = world.Clock().NowUs();
  const cardsim::LinkCounts before = world.Card().State().link;
  Outcome o;
  try {
    faults::Watch watch(world, fault.watcher, startUs / 1000 + fault.capMs);
    std::vector<const char*> argv = {"Updater.exe"};
    for (const auto& a : t.args) argv.push_back(a.c_str());
    Program program;
    o.exitStatus = RunEntry(program, static_cast<int>(argv.size()), argv.data());
  } catch (const faults::RunawayRun&) {
    o.runaway = true;
  }
  SetRunOptions(Options());
  o.journalAction = JournalActions();
  o.out = console.out;
  o.virtualMs = (world.Clock().NowUs() - startUs) / 1000;
  o.stored = t.stored(world.Card().State());
  o.hostBytes = world.Card().State().link.hostBytes - before.hostBytes;
  o.cardBytes = world.Card().State().link.cardBytes - before.cardBytes;
  std::string claims = o.out;
  const std::string opened = "\nSuccessfully open the com port";
  for (size_t at = claims.find(opened); at != std::string::npos; at = claims.find(opened))
    claims.erase(at, opened.size());
  for (const auto& s : t.successTexts)
    o.claimedSuccess = o.claimedSuccess || claims.find(s) != std::string::npos;
  o.lastLine = faults::LastLineBeforeClosing(o.out);
  o.failureLine = faults::LastFailureLine(o.out);
  return o;
}

// The card of a bench: made fresh, then kept across runs.
class Bench {
public:
  // `first` is the card of the first run, faults and all; `clean` the one to recover on.
  Bench(const cardsim::CardConfig& clean, const cardsim::CardConfig& first)
      : world_(new SimWorld(first)), clean_(clean) {
    static int benches = 0;
    journal_ =
        (std::filesystem::temp_directory_path() /
         ("updater-bench-journal-" + std::to_string(JournalProcessId()) + "-" + std::to_string(++benches)))
            .string();
    std::filesystem::create_directories(journal_);
  }
  ~Bench() {
    std::error_code ignored;
    std::filesystem::remove_all(journal_, ignored);
  }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // The card's journal folder, kept across the bench's runs as a station keeps its own.
  const std::string& Journal() const { return journal_; }
  Outcome Run(const Transfer& t, const RunFault& fault) { return RunOn(World(), t, fault, 8, journal_); }

  SimWorld& World() { return *world_; }
  cardsim::Card& Card() { return world_->Card(); }

  // Gets the card ready for the next run as an operator would: power back on (the card
  // starts from its memories), the cable plugged in again, a clean wire.
  void MakeReady() {
    // The operator takes a while: bytes still on their way reach the card first.
    world_->Clock().AdvanceTo(world_->Clock().NowUs() + cardsim::Ms(2000));
    cardsim::CardConfig clean = clean_;
    clean.power = cardsim::PowerConfig();
    if (!Card().Powered()) {
      const cardsim::CardMemories memories = Card().Memories();
      world_.reset();  // the old world gives the clock and port opener back first
      world_.reset(new SimWorld(clean, memories));
      return;
    }
    world_->LosePort(false);
    cardsim::CardState& s = Card().MutableState();
    s.portLost = false;
    // The card's behaviour is read from its configuration as it runs: back to the clean
    // card's, what it holds and how it started untouched.
    clean.start = s.config.start;
    s.config = clean;
    // What a script's commands got is judged per run.
    s.script = cardsim::ScriptStore();
    Card().ReplaceWire(clean.wire);
  }

private:
  std::unique_ptr<SimWorld> world_;
  cardsim::CardConfig clean_;
  std::string journal_;
};

}  // namespace recovery
