#include "core/console.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "link/port_waits.h"
#include "micro/boot_dialogue.h"
#include "micro/micro_pgm.h"
#include "micro/srecord.h"

bool MicroPgm::SendBootHandOver() {
  static const uint8_t kHandOver[4] = {0x0D, 0x31, 0x24, 0x36};
  if (!link_) return false;
  for (uint8_t byte : kHandOver) {
    if (WriteFailed(link_->Send(1, &byte))) return false;
    Delay(500);
  }
  return true;
}

std::string JudgeMicroImage(const char* path) {
  if (!FileExists(path)) {
    return Formatted("\nUnable to program the micro the sellected file does not exist : %s.",
                     path ? path : "");
  }
  if (!EndsWith(path, ".mot")) return Formatted("\nThe MICRO update file %s is invalid.", path);
  const MotCheck check = CheckMotFile(path);
  if (check.problem != MotProblem::None) return MotProblemText(check);
  if (!BootKernelsReadable()) return kKernelsMissingText;
  return std::string();
}

bool MicroPgm::UpdateMicro(const char* path) {
  const uint32_t start = GetTick();
  // Refused here, the running firmware is never handed over to the boot ROM.
  const std::string refusal = JudgeMicroImage(path);
  if (!refusal.empty()) {
    ConsoleWrite(refusal.c_str());
    return false;
  }
  if (!link_ || !link_->SetBaudRate(115200)) {
    ConsoleWrite("\nERROR");
    return false;
  }
  if (!SendBootHandOver()) {
    ConsoleWrite("\nError Communication failed; Initialisation cancelled.");
    return false;
  }
  if (!link_->SetBaudRate(9600)) {
    ConsoleWrite("\nERROR: Unable to set the serial port baudrate.");
    return false;
  }
  bool written = false;
  // The card stays in its boot ROM after kBootNoSync: say so rather than end in silence.
  if (ProgramBootMode(path, &written) == kBootNoSync) {
    ConsoleWrite("\nThe micro did not answer in boot mode: it was not programmed.");
  }
  char elapsed[25];
  ElapsedTimeText(start, elapsed);
  ConsolePrintf("\nTotal Time : %s.\n", elapsed);
  return written;
}
