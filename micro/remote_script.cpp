#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/console.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/text_parse.h"
#include "link/lserie.h"
#include "link/port_waits.h"
#include "micro/micro_pgm.h"
#include "micro/script_file.h"

namespace {

constexpr uint32_t kSettleMs = 10;
constexpr uint32_t kEchoTimeoutMs = 1000;
constexpr uint32_t kAnswerTimeoutMs = 4000;

struct ScriptCounts {
  int32_t commands = 0;
  int32_t answers = 0;
  int32_t acks = 0;
  int32_t nacks = 0;
  int64_t waitMs = 0;
};

bool ReadByte(LSerie& link, uint8_t& b) { return link.Read(1, &b, 0) == 1; }

void WriteCr(LSerie& link) {
  const char cr = '\r';
  link.Write(1, &cr, 1);
}

// The first "#" answer within 4 s: "#A" acknowledges, "#N" refuses.
void AwaitAnswer(LSerie& link, ScriptCounts& counts) {
  const Deadline deadline(kAnswerTimeoutMs);
  bool afterHash = false;
  while (!deadline.Passed()) {
    uint8_t b = 0;
    if (!ReadByte(link, b)) continue;
    if (!afterHash) {
      if (b == '#') {
        ++counts.answers;
        afterHash = true;
      }
      continue;
    }
    afterHash = false;
    if (b == 'A') {
      ConsoleWrite("\nACK received...\n");
      ++counts.acks;
      return;
    }
    if (b == 'N') {
      ConsoleWrite("\nNACK received...\n");
      ++counts.nacks;
      return;
    }
  }
  ConsoleWrite("\nNACK received...\n");
}

// False when a character could not be written: the script stops there.
bool RunCommand(LSerie& link, const char* line, ScriptCounts& counts) {
  ++counts.commands;
  WriteCr(link);
  Delay(kSettleMs);
  const Deadline echo(kEchoTimeoutMs);
  uint8_t b = 0;
  while (!ReadByte(link, b) && !echo.Passed()) {}
  Delay(kSettleMs);
  const size_t n = CommandLength(line);
  for (size_t i = 0; i < n; ++i) {
    if (WriteFailed(link.Write(1, line + i, 1))) return false;
  }
  if (!link.Sent()) return false;
  WriteCr(link);
  Delay(kSettleMs);
  AwaitAnswer(link, counts);
  return true;
}

void KeyPause() {
  ConsoleWrite("\nPress a key to continue!");
  ReadKey();
  ConsolePrintf("%c                                                     ", 13);
}

// A wait beyond an hour, or a negative one, is refused rather than hanging the run.
void Wait(const char* afterAmpersand, ScriptCounts& counts) {
  int64_t value = 0;
  if (ParseWaitValue(afterAmpersand, &value)) {
    if (value < 0 || value > kMaxScriptWaitMs) {
      ConsolePrintf("\nWait of %lld ms refused: it must lie between 0 and %lld ms.",
                    static_cast<long long>(value), static_cast<long long>(kMaxScriptWaitMs));
      return;
    }
    counts.waitMs = value;
  }
  Delay(static_cast<uint32_t>(counts.waitMs));
}

}  // namespace

bool MicroPgm::RunRemoteScript(const char* path) {
  if (!path || !FileExists(path)) {
    ConsolePrintf("\nFile %s doesn't exist.", path ? path : "");
    PauseForKey();
    return false;
  }
  if (!EndsWith(path, ".txt")) {
    ConsoleWrite("\nBad REMOTE file");
    return false;
  }
  // A folder opens on some systems, then reads nothing: no script.
  std::error_code error;
  File file(std::filesystem::is_directory(path, error) ? nullptr : std::fopen(path, "rb"));
  if (!file) {
    ConsoleWrite("\nFile load error\n");
    return false;
  }
  if (!link_) return false;
  ConsoleWrite("\n->Remote Function...Now executing the function in the remote.txt file...\n");
  ScriptCounts counts;
  char line[kScriptPieceSize];
  while (std::fgets(line, sizeof line, file.get())) {
    switch (KindOfScriptLine(line)) {
      case ScriptLineKind::Command:
        if (!RunCommand(*link_, line, counts)) return false;
        break;
      case ScriptLineKind::KeyPause: KeyPause(); break;
      case ScriptLineKind::Wait: Wait(line + 1, counts); break;
      case ScriptLineKind::Message: ConsolePrintf("\n%s", line + 1); break;
      case ScriptLineKind::Comment: break;
    }
  }
  // A script cut short by a read error is no script played: no summary.
  if (std::ferror(file.get())) {
    ConsoleWrite("\nFile load error\n");
    return false;
  }
  ConsolePrintf("\n->ACK : %d / %d  ", static_cast<int>(counts.acks), static_cast<int>(counts.answers));
  ConsolePrintf("\n->NACK : %d / %d  ", static_cast<int>(counts.nacks), static_cast<int>(counts.answers));
  ConsoleWrite("\nEnd of remote.txt");
  return counts.acks == counts.commands;
}
