#include <cstring>

#include "core/console.h"
#include "core/delay.h"
#include "core/text_parse.h"
#include "core/tick.h"
#include "vxp/progress.h"
#include "vxp/viper_pgm.h"
#include "vxp/vxp_devices.h"
#include "vxp/vxp_image.h"

namespace {
// Recoveries allowed at one offset before the verify gives up.
constexpr int kMaxRecoveries = 6;

bool ValidVerifyDevice(int32_t device) { return HoldsFlashImage(device); }

int32_t PromptEnd() {
  PromptForKey("\nPress a key to continue ... ");
  return -1;
}

// Differing words of one BlockData answer at `offset`. Only bytes inside the file count:
// the last word of an odd-length file is compared on its low byte.
int32_t CountMismatches(const VxpImage& image, const uint16_t* answer, uint32_t offset, uint32_t compared) {
  const int k = (answer[0] >> 12) + 1;
  int32_t mismatches = 0;
  for (int i = 0; i < k; ++i) {
    const uint32_t at = compared + 2u * static_cast<uint32_t>(i);
    if (at >= image.Size()) continue;
    const uint32_t fileAt = offset + 2u * static_cast<uint32_t>(i);
    uint16_t mask = 0xFFFF;
    if (fileAt + 1 == image.Size()) mask = 0x00FF;
    if (((answer[1 + i] ^ image.Word(fileAt)) & mask) != 0) ++mismatches;
  }
  return mismatches;
}
}  // namespace

int32_t ViperPgm::VerifyDevice(int32_t device, const char* path, int32_t* mismatches) {
  if (mismatches) *mismatches = 0;
  if (!EndsWith(path, ".bin")) {
    ConsoleWrite("\nBad device file.");
    return PromptEnd();
  }
  VxpImage image;
  if (!image.Load(path)) return PromptEnd();
  const uint32_t size = image.Size();
  ConsolePrintf("\nFile Size : %d bytes", static_cast<int>(size));
  // Comparing nothing would report an equal flash.
  if (size == 0) {
    ConsoleWrite("\nThe image is empty: nothing to compare.");
    return PromptEnd();
  }
  DrainPort(1024);
  const uint32_t start = GetTick();
  if (!ValidVerifyDevice(device)) {
    ConsolePrintf("\nInvalid device ID %d\n", device);
    return PromptEnd();
  }
  if (!SendSetISPMode(kModeVerify, device, 0, size, 0)) {
    ConsoleWrite("\nUnable to send cmd.");
    return PromptEnd();
  }
  ConsoleWrite("\nSetting ISP Mode...");
  uint16_t status[kMaxWords];
  if (!SendModeStatus(status)) {
    ConsoleWrite("\nUnable to send cmd.");
    return PromptEnd();
  }
  if ((status[1] & 0xFF) != static_cast<uint16_t>(device & 0xFF)) {
    ConsoleWrite("\nDevice not setted !");
    return -1;
  }

  int32_t total = 0;
  uint32_t compared = 0;
  PassProgress progress(size);
  for (uint32_t o = 0; o < size; o += 32) {
    uint16_t answer[kMaxWords];
    if (!ReadVerifyBlock(device, o, size, answer)) return PromptEnd();
    total += CountMismatches(image, answer, o, compared);
    compared += 2u * static_cast<uint32_t>((answer[0] >> 12) + 1);
    if (mismatches) *mismatches = total;
    if (progress.Due(o))
      ConsolePrintf("%cJob at %0.2f %c --- Mismatch Total %d", 13, Percent(o, size), '%', total);
  }
  ConsolePrintf("\rJob at 100%% ----- Mismatch Total %d \t\t\t\t\n", total);
  char elapsed[25];
  ElapsedTimeText(start, elapsed);
  ConsolePrintf("\nTotal Time : %s.\n", elapsed);
  return 0;
}

// The BlockData answer for offset `o`, with the status request and re-selection of a
// refused read. False (message printed) when the card cannot be brought back.
bool ViperPgm::ReadVerifyBlock(int32_t device, uint32_t o, uint32_t size, uint16_t* answer) {
  uint16_t status[kMaxWords];
  for (int recoveries = 0;; ++recoveries) {
    uint16_t request[kMaxWords] = {kReadBlock, 0x0000};
    std::memset(answer, 0, kMaxWords * sizeof answer[0]);
    const int accepted = SendISP(request, answer, 0);
    if (accepted && (answer[0] & 0x0FFF) == kBlockData) return true;
    if (recoveries >= kMaxRecoveries) {
      ConsolePrintf("\nNo block data at 0x%08x. Exit.", o);
      return false;
    }
    if (accepted) {
      ConsolePrintf("\nBad Response - %04x ", answer[0] & 0x0FFF);
      if (!SendModeStatus(status)) {
        ConsoleWrite("\nUnable to send cmd.\n");
        return false;
      }
      continue;
    }
    if (!SendModeStatus(status)) {
      ConsoleWrite("\nUnable to send cmd.");
      return false;
    }
    ConsoleWrite("\nISP Mode Status Request ...");
    ConsoleWrite("\nSetting ISP Mode...");
    if (!SendSetISPMode(kModeVerify, device, o, size - o, 0)) return false;
  }
}
