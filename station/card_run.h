// One card's run at the station: its update, then (with --check-after) an INFO that
// reads the versions back, each an updater in a child process that the bench polls.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "station/card_result.h"
#include "station/child_process.h"
#include "station/live_table.h"
#include "station/package.h"
#include "station/step_tracker.h"
#include "station/verdict.h"

// What every card's run on the bench shares.
struct Bench {
  std::string updater;  // the updater's path
  std::string out;      // the folder of the records and logs
  uint32_t updateLimitMs = 0;
  bool checkAfter = false;
  Package package;
  std::vector<std::string> updateArgs;  // for each update, after the station's own (--verify)
  std::vector<std::string> recordArgs;  // for every updater: the names its record keeps
};

class CardRun {
public:
  // kNotRun: its updater could not start.
  enum class Phase { kWaiting, kNotRun, kUpdating, kChecking, kDone };

  explicit CardRun(CardId id) : id_(std::move(id)) {}

  // Starts the update, from a folder without this card's earlier records and logs.
  void Start(const Bench& bench);
  // Reads the child's output; asks a child past its phase's limit to stop and kills
  // one that outlives the grace; once it ended, gives the verdict or starts INFO (not
  // while the bench is `stopping`). True while a child runs.
  bool Poll(const Bench& bench, bool stopping);
  // A running child is asked to stop; the latest reason counts.
  void AskToStop(StopReason why);
  // The verdict of a card that never ran; nothing for one that did.
  void CloseUnrun();

  Phase phase() const { return phase_; }
  bool Running() const { return phase_ == Phase::kUpdating || phase_ == Phase::kChecking; }
  const CardResult& Result() const { return result_; }
  const CardId& Id() const { return id_; }
  LiveCard Live() const;

private:
  std::vector<std::string> UpdaterArgs(const std::string& out, const char* suffix,
                                       const std::vector<std::string>& command) const;
  void EndUpdate(const Bench& bench, const ChildEnd& end, uint32_t now, bool stopping);
  void EndCheck(const Bench& bench, const ChildEnd& end, uint32_t now);

  CardId id_;
  std::vector<std::string> updateArgs_, recordArgs_;
  Phase phase_ = Phase::kWaiting;
  StopReason stop_ = StopReason::kNotAsked;
  std::unique_ptr<ChildProcess> child_;
  std::string startError_;
  StepTracker steps_;
  std::string infoOutput_;
  uint32_t started_ = 0, ended_ = 0;
  Deadline phaseLimit_ = Deadline::NoLimit();  // the update's or INFO's time limit
  Deadline stopGrace_ = Deadline::NoLimit();   // once asked to stop, the time to write the record
  CardResult result_;
};
