// What a run found and did, kept as it goes for the run record.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct FileFacts {
  std::string path;
  std::string use;      // the component or command the file was for
  std::string refusal;  // why the run refused it; empty when used
};

// Results of a component the run did not program.
constexpr const char kNotStarted[] = "not started";  // the run was stopped first
constexpr const char kNotTried[] = "not tried";      // the card no longer answered

// --verify: the image read back after it was written.
struct ReadBackFacts {
  bool read = false;       // the whole image was read back
  int32_t mismatches = 0;  // differing words, as the verify counts them
};

struct ComponentFacts {
  uint8_t number = 0;
  std::string decision;  // "write", "up-to-date", "no-file", ...
  std::string path;
  // "ok", "failed", "refused", "not run", kNotStarted, kNotTried
  std::string result = "not run";
  std::string message;  // the line that decided a result other than "ok"
  std::optional<ReadBackFacts> readBack;
  std::optional<uint32_t> startTick;
  uint32_t durationMs = 0;
  uint64_t bytesSent = 0;
  uint32_t retries = 0;
};

struct CommandFacts {
  std::string word;
  std::optional<std::string> argument;
  std::string result = "not run";  // "ok", "failed", "usage", "not run"
  std::optional<int32_t> mismatches;
};

// A journal entry of an earlier run that this run acted on.
struct JournalFacts {
  std::string component, file, sha256, begun, ended;
  std::string action;  // "micro-at-start-up", "reset-first", "write"
};

struct RunFacts {
  std::optional<std::string> portGiven;
  std::optional<std::string> portOpened;
  std::optional<int> bridgePart;
  std::optional<std::string> startup;  // "firmware", "boot-program", "blank", "no-answer"
  std::optional<int> startLink;
  std::optional<int32_t> cardVersion;
  std::optional<std::string> firmwareVersion;
  std::optional<int> modelCode;
  std::optional<int> configuredType;
  std::optional<std::string> micro, device1, device5, fpga;
  std::vector<FileFacts> files;
  std::vector<ComponentFacts> components;
  std::optional<CommandFacts> command;
  std::vector<JournalFacts> journal;
  uint32_t retriesSeen = 0;           // retry messages on the console so far
  std::vector<std::string> refusals;  // why the package was refused before a write, in order
  std::string step;                   // the step under way: "start-up", "identification", ...
  std::optional<uint8_t> running;     // the component whose programmer is running
  std::string failedStep;             // the first step that failed, when one was told
};

RunFacts& Facts();
void ResetFacts();
// The component's entry, made when missing.
ComponentFacts& ComponentOf(uint8_t number);
// A line that refused the package (its line ends left out).
void NotePackageRefusal(const std::string& text);
void NoteFile(const std::string& path, const std::string& use, const std::string& refusal = "");
