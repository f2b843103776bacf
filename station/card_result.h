// One card's outcome at the station, and what its updater's run record told.
#pragma once
#include <string>
#include <utility>
#include <vector>

// The parts of a run record the station uses.
struct RecordView {
  bool read = false;
  std::string serial;       // the bridge's USB serial number
  std::string card;         // the card's model
  std::string startup;      // what the start-up found: firmware, boot program, blank, no answer
  std::string outcome;      // success, failure, usage, interrupted
  std::string lastFailure;  // the message that decided the failure, or else the last one shown
  int exitStatus = -1;
  struct Component {
    std::string name;      // Micro, device1, device5, FPGA, EDID
    std::string decision;  // write, up-to-date, ..., boot-rom (the Micro written at start-up)
    std::string result;    // ok, failed, not run
  };
  std::vector<Component> components;
  std::vector<std::pair<std::string, std::string>> versions;  // what the card reported
  // What the run finished of an earlier run's journal: "resumes Micro", "reset after EDID".
  std::vector<std::string> resumed;
};

// Reads FILE (docs/run-record.md); `read` false when it is missing or not a record
// of the format version this station knows.
RecordView ReadRunRecord(const std::string& path);

struct CardResult {
  std::string port;
  std::string serial;
  std::string card;
  std::string result;      // updated, up to date, failed, stopped, interrupted, not run
  std::string failedStep;  // empty when it passed
  std::string detail;      // why it failed, in a few words
  std::vector<std::string> written;
  std::vector<std::string> resumed;  // as RecordView's
  double seconds = 0;
  double cpuSeconds = 0;    // the updater's processor time (and INFO's, with --check-after)
  int exitStatus = -1;      // the updater's; -1 when it did not exit by itself
  std::string record, log;  // file names in the output folder
  bool passed = false;
  std::vector<RecordView::Component> components;                    // from the record
  std::vector<std::pair<std::string, std::string>> versionsBefore;  // what the card reported
};

struct StationSummary {
  std::string started;  // UTC, ISO 8601
  double seconds = 0;
  std::string folder;  // the package folder
  int jobs = 0;
  bool checkAfter = false;
  bool interrupted = false;
  std::vector<CardResult> cards;
};

// summary.json, written through a temporary file and a rename.
bool WriteSummaryJson(const StationSummary& s, const std::string& path);
