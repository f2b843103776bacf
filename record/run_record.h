// --report: the JSON record of a run, written when it ends, whatever the outcome,
// and put in place in one step: a reader never sees half a record.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "record/console_lines.h"

class RunRecorder : public ConsoleLines {
public:
  // Starts the clock and watches the console: from here on its last failure message
  // and its retries are noted.
  RunRecorder(int argc, const char* const* argv);
  ~RunRecorder() override;
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Where the record goes; empty for none. False, with nothing created or touched, when
  // the path is a folder, lies in no folder, or names a file or folder that cannot be written.
  bool SetPath(const std::string& path);
  // Writes the record once; later calls give the first one's result. Also called by an
  // interrupted run's hook. False, said on standard error, when it could not be written.
  bool Write(int exitStatus);
  // The production line's names for the run (lot, operator, station, slot).
  void SetProduction(const std::vector<std::string>& names) { production_ = names; }
  // A failure told otherwise than by a console line of its own.
  void NoteFailure(const std::string& message) { lastFailure_ = lastDeciding_ = message; }

  // Each line is owned by the component whose programmer printed its text.
  void Seen(const char* text, size_t n, bool toErr) override;

protected:
  void Line(const std::string& text, uint32_t tick) override;
  void LineBegins() override;

private:
  std::string path_;
  std::optional<uint8_t> lineOwner_;  // the component running when the line began
  std::vector<std::string> arguments_;
  std::chrono::system_clock::time_point startTime_;
  uint32_t startTick_;
  std::string lastFailure_;
  std::vector<std::string> production_;
  std::string lastDeciding_;  // the last failure line that announced no retry
  int hook_;
  bool written_ = false;
  bool writtenOk_ = true;
};

// A console line that reports a failure.
bool IsFailureMessage(const std::string& line);
// A failure line that announces another attempt: what follows decides.
bool IsRetryMessage(const std::string& line);

// The record's text; `now` is the tick at its end.
struct RecordContext {
  std::vector<std::string> arguments;
  std::chrono::system_clock::time_point startTime;
  uint32_t startTick;
  uint32_t endTick;
  int exitStatus;
  std::string lastFailure;
  std::vector<std::string> production;  // lot, operator, station, slot; empty ones unknown
  std::string lastDeciding;             // the last failure line that is no retry
};
std::string RecordText(const RecordContext& context);

// The USB serial number of the CP210x behind the opened port, when the platform tells it.
std::optional<std::string> BridgeSerialOf(const std::optional<std::string>& opened);

// Platform parts (run_record_posix.cpp / run_record_win32.cpp).
std::string HostName();
// Creates a new file of a name no one else uses, beside `path` in its folder, open for
// writing; null when the folder cannot be written. `name` receives its path.
std::FILE* CreateTemporaryBeside(const std::string& path, std::string* name);
// Puts `temporary` in the place of `path`, replacing it in one step.
bool MoveIntoPlace(const std::string& temporary, const std::string& path);
// Flushes a written file to the disk.
void SyncFile(std::FILE* file);
// The file's size and SHA-256 (lower-case hex); false when it cannot be read.
bool FileDigest(const std::string& path, uint64_t* size, std::string* sha256);
