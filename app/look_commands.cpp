#include "app/look_commands.h"

#include <cstring>

#include "app/card_ops.h"
#include "app/program.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "core/text_parse.h"

namespace {
constexpr size_t kVersionTextSize = 64;
constexpr size_t kCommandSize = 108;
}  // namespace

int RunInfo(CardOps& ops) {
  char micro[kVersionTextSize] = {};
  char device1[kVersionTextSize] = {};
  char device5[kVersionTextSize] = {};
  if (!ops.QueryVersions(micro, device1, device5)) {
    ConsoleWrite("\nUnable to communicate with the Micro.");
    return kExitFailure;
  }
  ConsolePrintf("\nMicro Version: %s", micro);
  ConsolePrintf("\nDevice1 Version: %s", device1);
  ConsolePrintf("\nDevice5 Version: %s", device5);
  char fpga[kVersionTextSize] = {};
  if (!ops.QueryFpgaVersion(fpga)) return kExitFailure;
  ConsolePrintf("\nFPGA Version: %s\n", fpga);
  return kExitSuccess;
}

int PlanBlankCard(const char* command) {
  char word[kCommandSize];
  if (!ToUpperCopyN(command, word, sizeof word) || std::strcmp(word, "PLAN") != 0) return kExitFailure;
  char path[kPathSize];
  if (!FindFirmwareFile(kTargetMicro, path)) {
    ConsoleWrite("\nERROR: Unable to get the micro firmware from the .ini file.");
    return kExitFailure;
  }
  ConsolePrintf("\nPlan: the card is blank; Micro would be written from its boot ROM from %s.", path);
  return kExitSuccess;
}
