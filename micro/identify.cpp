#include <cstring>

#include "core/console.h"
#include "core/delay.h"
#include "core/interrupt.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "link/port_waits.h"
#include "micro/card_answers.h"
#include "micro/micro_pgm.h"

namespace {
constexpr int kDeversionAttempts = 15;
constexpr int kFpgaAttempts = 15;
constexpr int kVersionAttempts = 3;
constexpr uint32_t kVersionSleepMs = 100;
constexpr uint32_t kProbeGapMs = 500;
constexpr uint32_t kProbeAnswerBytes = 10;
constexpr int32_t kOldFirmwareMinBytes = 5;

bool WriteByte(LSerie* link, char c) { return !WriteFailed(link->Send(1, &c)); }

// A firmware too old for "#DEVTYPE" still answers the start of the boot
// hand-over (CR "1" "$"); the fourth byte, which would hand over, is never sent.
int ProbeOldFirmware(LSerie* link) {
  if (!link) return kCardNoCommunication;
  for (char c : {'\r', '1', '$'}) {
    if (!WriteByte(link, c)) return kCardNoCommunication;
    Delay(kProbeGapMs);
  }
  uint8_t reply[kProbeAnswerBytes];
  const int32_t n = link->Read(kProbeAnswerBytes, reply, 0);
  if (n >= kOldFirmwareMinBytes) {
    ConsoleWrite("\nYou are using an old firmware version...");
    return kCardOldFirmware;
  }
  ConsoleWrite("\nError no communication with the device");
  return kCardNoCommunication;
}
}  // namespace

int MicroPgm::IdentifyCard(int32_t* cardVersion, char* firmwareVersion) {
  int32_t versionNumber = 0;
  char versionText[kCardTextSize] = "";
  ConsoleWrite("\nNow communicating with the card to obtain version information...");

  char answer[kAnswerSize] = "";
  int sent = 0;
  for (int attempt = 0; attempt < kDeversionAttempts && sent == 0 && !RunStopping(); ++attempt) {
    sent = SendCommand("#DEVERSION\r", 11, answer);
  }
  // A run that must stop says nothing more about a card it no longer asks.
  if (RunStopping()) return kCardNoCommunication;
  if (sent == 0 || !ParseDeversionAnswer(answer, &versionNumber, versionText)) {
    versionNumber = kNoCardVersion;
    std::strcpy(versionText, "E");
  }
  if (cardVersion) *cardVersion = versionNumber;
  if (firmwareVersion) std::strcpy(firmwareVersion, versionText);
  ConsolePrintf("\nCard version %d && RD version %s.", static_cast<int>(versionNumber), versionText);

  std::memset(answer, 0, sizeof answer);
  sent = SendCommand("#DEVTYPE\r", 9, answer);
  ConsolePrintf("\nAnswer to devtype: %s", answer);
  if (sent == 0) return ProbeOldFirmware(link_);

  const int model = ModelCodeOf(answer);
  if (model != 0) return model;
  ConsoleWrite("\nERROR CARD MODEL UNKNOWN");
  return kCardUnknown;
}

bool MicroPgm::QueryVersions(char* micro, char* device1, char* device5) {
  if (!micro || !device1 || !device5) return false;
  micro[0] = device1[0] = device5[0] = '\0';
  char answer[kAnswerSize] = "";
  int sent = 0;
  for (int attempt = 0; attempt < kVersionAttempts && sent == 0; ++attempt) {
    sent = SendCommand("#VERSION\n\r", 10, answer);
    // A real sleep of the thread after every attempt, answered or not.
    SleepMs(kVersionSleepMs);
  }
  return sent != 0 && ParseVersionAnswer(answer, micro, device1, device5);
}

bool MicroPgm::QueryFpgaVersion(char* fpga) {
  if (!fpga) return false;
  char answer[kAnswerSize] = "";
  int sent = 0;
  for (int attempt = 0; attempt < kFpgaAttempts && sent == 0; ++attempt) {
    sent = SendCommand("#FPGAVERS\r", 10, answer);
  }
  return sent != 0 && ParseFpgaAnswer(answer, fpga);
}
