// A child program: standard input from the null device, standard output and error
// on one pipe that the station reads without blocking. One backend per platform.
#pragma once
#include <memory>
#include <string>
#include <vector>

struct ChildEnd {
  enum Kind { kRunning, kExited, kSignalled };
  Kind kind = kRunning;
  int code = 0;           // the exit status, or the signal's number
  double cpuSeconds = 0;  // user and system time the child used, once ended
};

class ChildProcess {
public:
  ChildProcess();
  ~ChildProcess();  // a child still running is killed
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // `program` is a path; `args` follow its name. False with `error` set when it cannot start.
  bool Start(const std::string& program, const std::vector<std::string>& args, std::string& error);
  // Appends what the child wrote since the last call; never blocks.
  void ReadOutput(std::string& out);
  // Never blocks; once ended, the same end on every call.
  ChildEnd Poll();
  // Asks the child to end (it may write its record first); Kill does not ask.
  void AskToStop();
  void Kill();
  bool Started() const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The folder of the running program's own file, with its separator at the end.
std::string OwnFolder();
// The updater's file name on this platform.
const char* UpdaterFileName();
// True when standard output is a terminal (a console on Windows) that takes cursor moves.
bool OutputIsTerminal();
// Installs the Ctrl-C (and SIGTERM, SIGHUP; on Windows the console's close) catch;
// InterruptAsked is true once one came.
void CatchInterrupt();
bool InterruptAsked();
