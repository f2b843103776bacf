#include "fpga_edid/edid_pgm.h"

#include <cstdio>

#include "core/console.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "link/port_waits.h"

namespace {
constexpr uint32_t kWaitMs = 5000;
constexpr uint32_t kEdidReadTimeoutMs = 50;
constexpr size_t kMaxFileRead = 300;

bool EdidSize(size_t count) { return count == 128 || count == 256; }
constexpr const char* kSizeRefusal = "\nError only file of 128 or 256 bytes can be read\n";
}  // namespace

std::string JudgeEdid(const char* path) {
  if (!FileExists(path)) {
    return Formatted("The EDID update file %s cannot be found.\n", path ? path : "");
  }
  if (!EndsWith(path, ".bin")) return "The EDID update file is invalid.\n";
  InputFile file(path);
  if (!file.IsOpen()) return "/nFile load error\n";
  uint8_t edid[kMaxFileRead];
  if (!EdidSize(std::fread(edid, 1, sizeof edid, file.Get()))) return kSizeRefusal;
  return std::string();
}

bool EdidPgm::ProgramEdid(const char* path) {
  const std::string refusal = JudgeEdid(path);
  if (!refusal.empty()) {
    ConsoleWrite(refusal.c_str());
    return FailureEnding();
  }
  if (!link_->SetTimeout(kEdidReadTimeoutMs)) {
    ConsolePrintf("Failed to set timeout : error %ld\n", static_cast<long>(link_->LastError()));
    return FailureEnding();
  }
  InputFile file(path);
  if (!file.IsOpen()) {
    // "/n", not "\n": kept as it is, scripts that read the log match it.
    ConsoleWrite("/nFile load error\n");
    return FailureEnding();
  }
  const uint32_t startTick = GetTick();
  if (!DrainUntilQuiet(*link_, receive_, sizeof receive_, Deadline(kWaitMs))) return FailureEnding();

  uint8_t edid[kMaxFileRead];
  const size_t count = std::fread(edid, 1, sizeof edid, file.Get());
  // The file may have changed since it was judged.
  if (!EdidSize(count)) {
    ConsoleWrite(kSizeRefusal);
    return FailureEnding();
  }
  ConsolePrintf("\n->Program EDID with  %d bytes...\n", static_cast<int>(count));
  const char* command = (count == 128) ? "#EDID 1\r" : "#EDID 2\r";
  if (WriteFailed(link_->Send(8, command))) return FailureEnding();
  Delay(500);

  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    const Deadline acknowledged(kWaitMs);
    if (WriteFailed(link_->Send(1, &edid[i]))) return FailureEnding();
    sum = static_cast<uint8_t>(sum + edid[i]);
    if (AwaitOneOf(*link_, ".", acknowledged) == 0) return FailureEnding();
  }
  link_->Write(1, &sum, 1);
  if (AwaitOneOf(*link_, "~", Deadline(kWaitMs)) == 0) return FailureEnding();
  const char verdict = AwaitOneOf(*link_, "ES", Deadline(kWaitMs));
  if (verdict == 0) return FailureEnding();

  if (verdict == 'E') {
    link_->Read(sizeof receive_, receive_, 0);
    ConsoleWrite("Failed\n");
  } else {
    ConsoleWrite("Success\n");
  }
  char elapsed[32];
  ElapsedTimeText(startTick, elapsed);
  ConsolePrintf("\nTotal Time : %s.\n", elapsed);
  ConsoleWrite("\n");
  return verdict == 'S';
}

bool EdidPgm::FailureEnding() {
  ConsoleWrite("Unable to write EDID information ");
  ConsoleWrite("\n");
  PromptForKey("\nPress any key to continue\n");
  return false;
}
