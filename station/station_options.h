// The station's command line: updater-station [--jobs N] [--out DIR] [--check-after]
// [--time-limit SECONDS] (PORT... | --all | --watch).
#pragma once
#include <string>
#include <vector>

struct StationOptions {
  int jobs = 0;             // at most this many updaters at once; 0: all
  std::string out;          // records, logs and the summary; empty: a new folder named for the start time
  bool checkAfter = false;  // INFO on each updated card, versions against the package
  bool all = false;         // every port the updater lists
  double timeLimit = 0;     // seconds a card may take; 0: computed from the package
  std::vector<std::string> ports;
  // --watch: cards updated as they are plugged in, until Ctrl-C.
  bool watch = false;
  bool ignorePresent = false;  // ports there at the start are not runs
  std::string slots;           // location -> slot name; restricts the watch
  std::string ledger;          // one CSV line per finished card
  bool bell = false;
  bool verify = false;  // passed on to each updater
  std::string lot, operatorName, stationName;
};

struct StationCommandLine {
  StationOptions options;
  bool done = false;  // help shown or a refusal printed: nothing to run
  int status = 0;     // the exit status when done
};

StationCommandLine ParseStationCommandLine(int argc, const char* const* argv);
