// The options: words beginning with "--" before the command word. They are taken
// out before the command dispatch, which sees the remaining words as typed.
#pragma once
#include <string>
#include <vector>

#include "core/program_name.h"

struct Options {
  std::string port;     // replaces Updater.ini's "comport" when not empty
  std::string report;   // the run record is written here when not empty
  std::string log;      // the console output also goes here when not empty
  std::string journal;  // the folder of the cards' journals; empty: the working directory
  bool listPorts = false;
  bool checkPackage = false;  // judge the package and end, touching no port
  bool noWait = false;        // no key wait anywhere: each behaves as at end of input
  bool verify = false;        // each VXP image written is read back and compared
  bool quiet = false;         // --quiet: no closing verdict on standard error
  bool verdict = false;       // the closing verdict is printed: a command line without --quiet
  // A production line's names for the run, kept in its record.
  std::string lot, operatorName, station, slot;
};

struct CommandLine {
  Options options;
  std::vector<const char*> words;  // the program's name, then the words after the options
  bool done = false;               // help, version or a refused option: nothing to run
  int status = 0;                  // the exit status when done
  std::string refusal;             // the line that named a refused option
};

// Prints the help, the version or the refusal itself.
CommandLine ParseCommandLine(int argc, const char* const* argv);

struct Program;
class CardOps;
class LSerie;

// The whole program: options, then the run of the remaining words. Returns the exit status.
int RunCommandLine(Program& program, int argc, const char* const* argv);
int RunCommandLine(LSerie& port, CardOps& ops, int argc, const char* const* argv);

// The options of the run in progress; empty ones outside a run.
const Options& RunOptions();
void SetRunOptions(const Options& options);

// The words that follow the usage message's first line in --help and refusals.
extern const char kOptionsHint[];
