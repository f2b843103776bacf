#include "app/dispatch.h"

#include <cstdint>
#include <cstring>

#include "app/card_ops.h"
#include "app/look_commands.h"
#include "app/program.h"
#include "app/update_planner.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "core/text_parse.h"

namespace {

constexpr size_t kCommandSize = 108;
constexpr size_t kArgumentSize = 260;

int Usage() {
  ConsoleWrite(UsageMessage());
  return kExitUsage;
}

// A cut file name could name another file: an over-long one is refused instead.
bool CopyFileName(const char* text, char* out) {
  const size_t n = std::strlen(text);
  if (n >= kArgumentSize) {
    ConsolePrintf("\nThe file name is too long (%d characters at most).\n",
                  static_cast<int>(kArgumentSize - 1));
    return false;
  }
  std::memcpy(out, text, n + 1);
  return true;
}

int Status(bool ok) { return ok ? kExitSuccess : kExitFailure; }

int VerifyOne(CardOps& ops, uint8_t number, int32_t device, const char* missing) {
  char path[kPathSize];
  if (!FindFirmwareFile(number, path)) {
    ConsoleWrite(missing);
    return kExitFailure;
  }
  int32_t mismatches = 0;
  const int32_t result = ops.VerifyDevice(device, path, &mismatches);
  return Status(result == 0 && mismatches == 0);
}

int Verify(CardOps& ops, const char* word) {
  char device[kArgumentSize];
  // A word too long for the buffer names no device.
  if (!ToUpperCopyN(word, device, sizeof device)) device[0] = '\0';
  if (std::strcmp(device, "DEVICE1") == 0) {
    return VerifyOne(ops, kTargetDevice1, 1, "\nUnable to find the firmware for device 1.\n");
  }
  if (std::strcmp(device, "DEVICE5") == 0) {
    return VerifyOne(ops, kTargetDevice5, 5, "\nUnable to find the firmware for device 5.\n");
  }
  if (std::strcmp(device, "FPGA") == 0) {
    ConsoleWrite("\nVerify is not implemented yet for the FPGA.\n");
    return kExitFailure;
  }
  if (std::strcmp(device, "MICRO") == 0) {
    ConsoleWrite("\nVerify is not supported by the MICRO.\n");
    return kExitFailure;
  }
  if (std::strcmp(device, "EDID") == 0) {
    ConsoleWrite("\nVerify is not implemented yet for the EDID.\n");
    return kExitFailure;
  }
  ConsoleWrite("\nBad arguments: VERIFY must be follow by device name: DEVICE1, DEVICE5...\n");
  return kExitUsage;
}

}  // namespace

const char* UsageMessage() { return "Must be VERIFY, STATUS, CMD, GAMMA.\n"; }

bool IsLookCommand(const char* word) {
  char command[kCommandSize];
  if (!ToUpperCopyN(word, command, sizeof command)) return false;
  return std::strcmp(command, "INFO") == 0 || std::strcmp(command, "PLAN") == 0;
}

int DispatchCommand(CardOps& ops, int argc, const char* const* argv) {
  char command[kCommandSize];
  // A word too long for the buffer is no command.
  if (!ToUpperCopyN(argv[1], command, sizeof command)) command[0] = '\0';
  const char* second = argc >= 3 ? argv[2] : nullptr;
  char argument[kArgumentSize];
  if (second && std::strcmp(command, "REMOTE") == 0) {
    if (!CopyFileName(second, argument)) return kExitUsage;
    return Status(ops.RunRemoteScript(argument));
  }
  if (second && std::strcmp(command, "VERIFY") == 0) return Verify(ops, second);
  if (std::strcmp(command, "STATUS") == 0) return Status(ops.ShowStatus());
  if (std::strcmp(command, "INFO") == 0) return RunInfo(ops);
  if (std::strcmp(command, "PLAN") == 0) return Status(RunPlanCheck(ops));
  if (second && std::strcmp(command, "GAMMA") == 0) {
    if (!CopyFileName(second, argument)) return kExitUsage;
    return Status(ops.UploadGamma(argument));
  }
  return Usage();
}
