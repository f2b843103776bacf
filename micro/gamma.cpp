#include <cstdio>
#include <memory>
#include <vector>

#include "core/console.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/text_parse.h"
#include "link/lserie.h"
#include "link/port_waits.h"
#include "micro/gamma_file.h"
#include "micro/micro_pgm.h"

namespace {

constexpr uint32_t kDrainTimeoutMs = 5000;
constexpr uint32_t kCommandSettleMs = 100;
constexpr uint32_t kValueTimeoutMs = 60000;
constexpr uint32_t kVerdictTimeoutMs = 5000;
constexpr uint32_t kFailedReplyBytes = 300;

bool FailureEnding() {
  PromptForKey("\nPress any key to continue\n");
  return false;
}

// Reads until a read brings nothing; false when data keeps coming for 5 s.
bool Drain(LSerie& link, uint8_t* buffer, uint32_t size) {
  return DrainUntilQuiet(link, buffer, size, Deadline(kDrainTimeoutMs));
}

bool AnalyseTable(std::FILE* file, std::vector<int16_t>& values) {
  ConsoleWrite("\n->Analysing Gamma File...");
  int64_t lines = 0;
  switch (ReadGammaTable(file, values, lines)) {
    case GammaFileCheck::BadValue:
      ConsoleWrite("\nError, the RGB value must be between 0 and 1023.");
      return false;
    case GammaFileCheck::BadLineCount:
      ConsolePrintf("\nGamma File error -> The file contains %d lines (only 1024 lines are accepted)",
                    lines > INT32_MAX ? INT32_MAX : static_cast<int>(lines));
      return false;
    case GammaFileCheck::Ok: break;
  }
  ConsoleWrite("OK");
  return true;
}

// The values, each answered "."; then the checksum, "~" and the verdict.
// Returns "S", "E", or 0 after printing what failed.
char SendTable(LSerie& link, const std::vector<int16_t>& values) {
  uint8_t checksum = 0;
  for (int16_t value : values) {
    const Deadline deadline(kValueTimeoutMs);
    const uint8_t bytes[2] = {static_cast<uint8_t>((value >> 8) & 0xFF), static_cast<uint8_t>(value & 0xFF)};
    for (uint8_t b : bytes) {
      if (WriteFailed(link.Write(1, &b, 1))) {
        ConsoleWrite("\nERROR 0");
        return 0;
      }
      checksum = static_cast<uint8_t>(checksum + b);
    }
    if (!link.Sent()) {
      ConsoleWrite("\nERROR 0");
      return 0;
    }
    if (!AwaitOneOf(link, ".", deadline)) {
      ConsoleWrite("\nERROR 1");
      return 0;
    }
  }
  link.Write(1, &checksum, 1);
  if (!AwaitOneOf(link, "~", Deadline(kVerdictTimeoutMs))) {
    ConsoleWrite("\nERROR 2");
    return 0;
  }
  const char verdict = AwaitOneOf(link, "ES", Deadline(kVerdictTimeoutMs));
  if (!verdict) ConsoleWrite("\nERROR 3");
  return verdict;
}

}  // namespace

bool MicroPgm::UploadGamma(const char* path) {
  if (!path || !FileExists(path) || !EndsWith(path, ".csv")) {
    ConsoleWrite("\nBad GAMMA file");
    return false;
  }
  File file(std::fopen(path, "rb"));
  if (!file) {
    ConsoleWrite("\nFile load error\n");
    return FailureEnding();
  }
  if (!link_ || !Drain(*link_, receive_, sizeof receive_)) return FailureEnding();
  std::vector<int16_t> values;
  if (!AnalyseTable(file.get(), values)) return FailureEnding();
  ConsoleWrite("\n->Sending Gamma Data...");
  if (WriteFailed(link_->Send(11, "#GAMMA 3 0\r"))) return FailureEnding();
  Delay(kCommandSettleMs);
  if (!Drain(*link_, receive_, sizeof receive_)) return FailureEnding();
  const char verdict = SendTable(*link_, values);
  if (!verdict) return FailureEnding();
  if (verdict == 'E') {
    link_->Read(kFailedReplyBytes, receive_, 0);
    ConsoleWrite("\nFailed");
  } else {
    ConsoleWrite("\nSuccess");
  }
  ConsoleWrite("\n");
  return verdict == 'S';
}
