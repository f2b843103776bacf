// The verdict on one card, as pure functions of what its updater's run showed: every
// outcome can be pinned without a child process.
#pragma once
#include <string>
#include <vector>

#include "station/card_result.h"
#include "station/child_process.h"
#include "station/package.h"

// Why the station asked a card's updater to stop.
enum class StopReason { kNotAsked, kTimeLimit, kInterrupt };

struct CardId {
  std::string port;
  std::string stem;          // the port as a file name, unique on the bench
  std::string listedSerial;  // from --list-ports, or a "serial:" port's own
  std::string slot;          // the fixture slot in watch mode; empty otherwise
};

// What the station saw of a card's update.
struct UpdateRun {
  CardId id;
  std::string cardName;  // from the banner
  std::string workStep;  // the last step that was work on the card
  double seconds = 0;
  ChildEnd end;
  StopReason stop = StopReason::kNotAsked;
};

// A card whose updater never ran: it could not start (`startError`), or the bench
// stopped first.
CardResult NotRunVerdict(const CardId& id, bool startFailed, const std::string& startError);

// A card whose update ended, with what its run record holds.
CardResult UpdateVerdict(const UpdateRun& run, const RecordView& record);

// INFO's version lines against the package's: empty when INFO succeeded and every
// version matches, else what differs ("device5 1.18 (package 1.19)").
std::string VersionMismatch(const std::string& infoOutput, const std::vector<PackageVersion>& package,
                            bool infoSucceeded);

// The check after an update found `detail`: the card fails at "check-after".
void FailCheckAfter(CardResult& result, const std::string& detail);
