/*
 * Takes one card through its run as a state machine driven by polling. Start launches the update;
 * Poll collects output, enforces the limits and, once the child has ended, hands over to
 * EndUpdate, which judges the update and may start an INFO child, or to EndCheck, which compares
 * versions. Both children use the same child_, stop_ and phaseLimit_, so phase_ decides where
 * output goes and which end applies. CloseUnrun covers cards that never got a child, and Live
 * gives a snapshot for display.
 */
#include "station/card_run.h"

#include <filesystem>

#include "core/tick.h"
#include "station/out_folder.h"

namespace {

constexpr uint32_t kStopGraceMs = 5000;  // a child asked to stop gets this long to write its record
constexpr uint32_t kInfoLimitMs = 120000;

// Unsigned subtraction stays right when the tick wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms,
// or 0.512.
double Seconds(uint32_t from, uint32_t to) { return static_cast<double>(to - from) / 1000.0; }

}  // namespace

std::vector<std::string> CardRun::UpdaterArgs(const std::string& out, const char* suffix,
                                              const std::vector<std::string>& command) const {
  // Its standard input is the null device already; --no-wait says so on a terminal too.
  std::vector<std::string> args = {"--port",   id_.port,
                                   "--report", InFolder(out, id_.stem + suffix + ".json"),
                                   "--log",    InFolder(out, id_.stem + suffix + ".log"),
                                   "--no-wait"};
  args.insert(args.end(), recordArgs_.begin(), recordArgs_.end());
  if (!id_.slot.empty()) args.insert(args.end(), {"--slot", id_.slot});
  // An empty command means an update; INFO must not get the update's own options.
  if (command.empty()) args.insert(args.end(), updateArgs_.begin(), updateArgs_.end());
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

void CardRun::Start(const Bench& bench) {
  // A record or log left by an earlier run in this folder must not pass for this one's.
  std::error_code ec;
  for (const char* ext : {".json", ".log", ".info.json", ".info.log"})
    std::filesystem::remove(InFolder(bench.out, id_.stem + ext), ec);
  updateArgs_ = bench.updateArgs;
  recordArgs_ = bench.recordArgs;
  child_.reset(new ChildProcess);
  if (!child_->Start(bench.updater, UpdaterArgs(bench.out, "", {}), startError_)) {
    phase_ = Phase::kNotRun;
    return;
  }
  phase_ = Phase::kUpdating;
  started_ = GetTick();
  phaseLimit_ = Deadline::Since(started_, bench.updateLimitMs);
}

void CardRun::AskToStop(StopReason why) {
  if (!Running()) return;
  stop_ = why;
  // Each call starts the grace anew, so asking again puts off the kill.
  stopGrace_ = Deadline(kStopGraceMs);
  child_->AskToStop();
}

bool CardRun::Poll(const Bench& bench, bool stopping) {
  if (!Running()) return false;
  std::string text;
  child_->ReadOutput(text);
  if (phase_ == Phase::kUpdating) steps_.Feed(text);
  else infoOutput_ += text;
  const uint32_t now = GetTick();
  // Polled before the last read below, so output written just before the end is still picked up.
  const ChildEnd end = child_->Poll();
  if (end.kind == ChildEnd::kRunning) {
    // The limit counts only while no stop was asked, so it cannot replace an earlier reason.
    if (stop_ == StopReason::kNotAsked && phaseLimit_.TimeUp(now)) {
      stop_ = StopReason::kTimeLimit;
      stopGrace_ = Deadline::Since(now, kStopGraceMs);
      child_->AskToStop();
    } else if (stop_ != StopReason::kNotAsked && stopGrace_.TimeUp(now)) {
      child_->Kill();
    }
    return true;
  }
  // ReadOutput appends: only what came after the first read is new.
  text.clear();
  child_->ReadOutput(text);
  if (phase_ == Phase::kUpdating) {
    steps_.Feed(text);
    EndUpdate(bench, end, now, stopping);
  } else {
    infoOutput_ += text;
    EndCheck(bench, end, now);
  }
  // Still true when EndUpdate has just started the INFO child.
  return Running();
}

void CardRun::EndUpdate(const Bench& bench, const ChildEnd& end, uint32_t now, bool stopping) {
  ended_ = now;
  UpdateRun run;
  run.id = id_;
  run.cardName = steps_.CardName();
  run.workStep = steps_.WorkStep();
  run.seconds = Seconds(started_, ended_);
  run.end = end;
  run.stop = stop_;
  result_ = UpdateVerdict(run, ReadRunRecord(InFolder(bench.out, id_.stem + ".json")));
  // Set before the check is considered, so the early return and a failed start both leave the card
  // done.
  phase_ = Phase::kDone;
  if (!bench.checkAfter || !result_.passed || result_.written.empty() || stopping) return;
  // A ChildProcess that has ended keeps reporting that end, so INFO needs a new one.
  child_.reset(new ChildProcess);
  std::string error;
  if (child_->Start(bench.updater, UpdaterArgs(bench.out, ".info", {"INFO"}), error)) {
    phase_ = Phase::kChecking;
    phaseLimit_ = Deadline::Since(now, kInfoLimitMs);
    return;
  }
  FailCheckAfter(result_, error);
}

void CardRun::EndCheck(const Bench& bench, const ChildEnd& end, uint32_t now) {
  result_.cpuSeconds += end.cpuSeconds;
  // An INFO that was asked to stop does not count as a success, even with exit status 0.
  const bool succeeded = stop_ == StopReason::kNotAsked && end.kind == ChildEnd::kExited && end.code == 0;
  const std::string mismatch = VersionMismatch(infoOutput_, bench.package.versions, succeeded);
  if (!mismatch.empty()) FailCheckAfter(result_, mismatch);
  ended_ = now;
  // Replaces the update's time with the whole span from its start, INFO included.
  result_.seconds = Seconds(started_, ended_);
  phase_ = Phase::kDone;
}

void CardRun::CloseUnrun() {
  if (phase_ == Phase::kWaiting || phase_ == Phase::kNotRun)
    result_ = NotRunVerdict(id_, phase_ == Phase::kNotRun, startError_);
}

LiveCard CardRun::Live() const {
  LiveCard l;
  l.port = id_.port;
  l.serial = id_.listedSerial;
  l.card = phase_ == Phase::kDone && !result_.card.empty() ? result_.card : steps_.CardName();
  if (phase_ == Phase::kDone && !result_.serial.empty()) l.serial = result_.serial;
  switch (phase_) {
    // One that could not start shows as waiting, to the end.
    case Phase::kWaiting:
    case Phase::kNotRun: l.step = "waiting"; break;
    case Phase::kUpdating: l.step = steps_.Step(); break;
    case Phase::kChecking: l.step = "check-after"; break;
    case Phase::kDone:
      l.step = result_.result + (result_.failedStep.empty() ? "" : " (" + result_.failedStep + ")");
      break;
  }
  l.started = phase_ != Phase::kWaiting && phase_ != Phase::kNotRun;
  l.done = phase_ == Phase::kDone;
  l.startTick = started_;
  // While INFO runs this holds the update's end; it is final only once done is set.
  l.endTick = ended_;
  return l;
}
