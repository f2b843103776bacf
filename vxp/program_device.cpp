#include <cstring>

#include "core/console.h"
#include "core/delay.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "vxp/progress.h"
#include "vxp/viper_pgm.h"
#include "vxp/vxp_devices.h"
#include "vxp/vxp_image.h"

namespace {
constexpr uint32_t kDriverStart = kIspDriverStart;
constexpr uint32_t kDriverEnd = kIspDriverEnd;
constexpr uint32_t kDriverBlock = kIspDriverBlock;
constexpr uint32_t kBlock = 32;
constexpr uint32_t kHeaderBytes = 256;
// A block is written at most seven times: six re-selections.
constexpr int kMaxReselections = 5;

// How a branch of ProgramImage ends.
enum End { kSuccessEnd, kFailureEnd, kQuietFailure };

const char* EraseNote(int32_t device) { return device == 5 ? "device5's erase" : "device1's erase"; }

void PrintClosingLine(const char* tail) {
  ConsoleWrite("\rJob at 100%\t\t\t\t");
  ConsoleWrite(tail);
}
}  // namespace

bool ViperPgm::ProgramDevice(uint16_t device, const char* path) {
  const std::string refusal = JudgeVxpImage(device, path);
  if (!refusal.empty()) {
    ConsoleWrite(refusal.c_str());
  } else if (!link_->SetTimeout(100)) {
    ConsolePrintf("\nFailed to set timeout : error %ld", static_cast<long>(link_->LastError()));
  } else {
    const uint32_t start = GetTick();
    const char* driver = IspDriverName(device);
    bool driverOk = true;
    if (driver) {
      ConsoleWrite(device == 1 ? "\nLoading ISP Driver...\n" : "\nLoading ISP Driver...");
      driverOk = ProgramImage(driver, 0) == 0;
      if (driverOk) Delay(1000);
    }
    if (driverOk) {
      ConsolePrintf("\nProgram %s ...\n", path);
      if (ProgramImage(path, device) == 0) {
        SendMicro("=ME\r", 4);
        char elapsed[25];
        ElapsedTimeText(start, elapsed);
        ConsolePrintf("\nTotal Time : %s.\n", elapsed);
        return true;
      }
    }
  }
  PromptForKey("\nPress a key to continue ... ");
  return false;
}

int32_t ViperPgm::ProgramImage(const char* path, int32_t device) {
  VxpImage image;
  if (!image.Load(path)) return -1;
  ConsolePrintf("\nFile Size : %d bytes.", static_cast<int>(image.Size()));
  if (device == 0 && image.Size() < kDriverStart + kDriverBlock) {
    ConsoleWrite(IspDriverTooShortText(path).c_str());
    return -1;
  }
  // Writing nothing and calling it programmed would claim what did not happen.
  if (HoldsFlashImage(device)) {
    if (image.Size() == 0) {
      ConsoleWrite("\nThe image is empty: nothing to program.");
      return -1;
    }
  }
  DrainPort(1024);
  const uint32_t start = GetTick();
  int end = kSuccessEnd;
  if (const VxpDevice* d = FindVxpDevice(device)) {
    switch (d->write) {
      case VxpWrite::Driver: end = LoadDriver(image); break;
      case VxpWrite::OnePass: end = ProgramSinglePass(image, *d); break;
      case VxpWrite::HeaderLast: end = ProgramTwoPasses(image, *d); break;
    }
  }
  if (end == kQuietFailure) return -1;
  if (end == kSuccessEnd) ConsoleWrite("\n");
  char elapsed[25];
  ElapsedTimeText(start, elapsed);
  ConsolePrintf("\nTime : %s.\n", elapsed);
  return end == kSuccessEnd ? 0 : -1;
}

int ViperPgm::SendSetISPMode(uint16_t operation, int32_t device, uint32_t start, uint32_t length,
                             uint32_t waitMs) {
  uint16_t message[kMaxWords] = {kSetISPMode,
                                 operation,
                                 static_cast<uint16_t>(device),
                                 static_cast<uint16_t>(start & 0xFFFF),
                                 static_cast<uint16_t>(start >> 16),
                                 static_cast<uint16_t>(length & 0xFFFF),
                                 static_cast<uint16_t>(length >> 16)};
  uint16_t answer[kMaxWords] = {};
  return SendISP(message, answer, waitMs);
}

int ViperPgm::SendModeStatus(uint16_t* answer) {
  uint16_t message[kMaxWords] = {kISPModeStatus, 0x0000};
  std::memset(answer, 0, kMaxWords * sizeof answer[0]);
  return SendISP(message, answer, 0);
}

bool ViperPgm::SendResetPair() { return SendMicro("=MA\r", 4) && SendMicro("=MR\r", 4); }

int ViperPgm::LoadDriver(const VxpImage& image) {
  ConsoleWrite("\nSoft Reset...");
  if (!SendMicro("=MP\r", 4) || !SendMicro("=MR\r", 4)) return kFailureEnd;
  ConsoleWrite("\nWaiting 5 sec...\n");
  {
    WaitNote note("the VXP's soft reset");
    Delay(5000);
  }
  ConsoleWrite("\nBegin Job...\n");
  PassProgress progress(kDriverEnd - kDriverStart);
  for (uint32_t o = kDriverStart; o < kDriverEnd && o + kDriverBlock <= image.Size(); o += kDriverBlock) {
    uint16_t message[kMaxWords] = {kWriteDriver, static_cast<uint16_t>((o >> 4) & 0xF000),
                                   static_cast<uint16_t>(o & 0xFFFF)};
    for (uint32_t k = 0; k < 8; ++k) message[3 + k] = image.Word(o + 2 * k);
    uint16_t answer[kMaxWords] = {};
    if (!SendISP(message, answer, 0)) return kFailureEnd;
    if (progress.Due(o))
      ConsolePrintf("%cJob at %0.2f %c", 13, Percent(o - kDriverStart, kDriverEnd - kDriverStart), '%');
  }
  PrintClosingLine("");
  ConsoleWrite("\nCalling ISP Driver...\n");
  uint16_t call[kMaxWords] = {kCallDriver, 0x0080, 0x0000, 0x3300, 0x0000};
  uint16_t answer[kMaxWords] = {};
  return SendISP(call, answer, 1000) ? kSuccessEnd : kFailureEnd;
}

int ViperPgm::ProgramSinglePass(const VxpImage& image, const VxpDevice& d) {
  const int32_t device = d.number;
  ConsoleWrite("\nSetting ISP Mode...");
  {
    WaitNote note(EraseNote(device));
    if (!SendSetISPMode(kModeProgram, device, 0, image.Size(), d.eraseWaitMs)) return kFailureEnd;
  }
  ConsoleWrite("\nBegin Job...");
  if (WritePass(image, device, 0, image.Size(), false) != kSuccessEnd) return kFailureEnd;
  PrintClosingLine("");
  return SendResetPair() ? kSuccessEnd : kFailureEnd;
}

int ViperPgm::ProgramTwoPasses(const VxpImage& image, const VxpDevice& d) {
  const int32_t device = d.number;
  const uint32_t size = image.Size();
  if (size < kHeaderBytes) {
    ConsolePrintf("\nImage too short: %u bytes, its header alone takes 256.", size);
    return kFailureEnd;
  }
  ConsoleWrite("\nSetting ISP Mode...");
  ConsoleWrite("\nErasing device...");
  {
    WaitNote note(EraseNote(device));
    if (!SendSetISPMode(kModeProgram, device, kHeaderBytes, size - kHeaderBytes, d.eraseWaitMs))
      return kFailureEnd;
  }
  uint16_t status[kMaxWords];
  if (!SendModeStatus(status)) {
    ConsoleWrite("\nUnable to send cmd.");
    return kFailureEnd;
  }
  if ((status[1] & 0xFF) != static_cast<uint16_t>(device & 0xFF)) {
    ConsoleWrite("\nDevice not setted !");
    return kQuietFailure;
  }
  Delay(500);
  ConsoleWrite("\nBegin Job... Data ..\n");
  if (WritePass(image, device, kHeaderBytes, size, false) != kSuccessEnd) return kFailureEnd;
  PrintClosingLine("\n");

  ConsoleWrite("\nSetting ISP Mode...");
  if (!SendSetISPMode(kModeProgram, device, 0, kHeaderBytes, 0)) return kQuietFailure;
  ConsoleWrite("\nBegin Job... Header...");
  if (WritePass(image, device, 0, kHeaderBytes, true) != kSuccessEnd) return kFailureEnd;
  PrintClosingLine("");
  ConsoleWrite("\nSoft Reset.");
  return SendResetPair() ? kSuccessEnd : kFailureEnd;
}

// Blocks from `from` up to `to`; the progress figure is the offset over the pass length.
int ViperPgm::WritePass(const VxpImage& image, int32_t device, uint32_t from, uint32_t to, bool header) {
  const uint32_t passLength = to - from;
  PassProgress progress(passLength);
  for (uint32_t o = from; o < to; o += kBlock) {
    int attempts = 0;
    if (!WriteBlockRecovered(image, device, o, to, header, &attempts)) return kFailureEnd;
    if (progress.Due(o)) ConsolePrintf("%cJob at %0.2f %c", 13, Percent(o, passLength), '%');
  }
  return kSuccessEnd;
}

bool ViperPgm::WriteBlockRecovered(const VxpImage& image, int32_t device, uint32_t offset, uint32_t to,
                                   bool header, int* attempts) {
  const bool singlePass = !HasHeader(device);
  for (;;) {
    uint16_t message[kMaxWords] = {kWriteBlock};
    for (uint32_t k = 0; k < 16; ++k) message[1 + k] = image.Word(offset + 2 * k);
    uint16_t answer[kMaxWords] = {};
    if (SendISP(message, answer, 0)) return true;

    uint16_t request[kMaxWords] = {kISPModeStatus, 0x0000};
    uint16_t status[kMaxWords] = {};
    if (!SendISP(request, status, 0)) {
      ConsoleWrite("\nUnable to send cmd.");
      return false;
    }
    ConsoleWrite("\nISP Mode Status Request ...");
    if (!header) {
      PrintISPWords(request);
      PrintISPWords(status);
    }
    if (*attempts > kMaxReselections) return false;
    if (singlePass) {
      ConsoleWrite("\nSetting ISP Mode...\n");
    } else {
      if (!header) ConsolePrintf("\nAddr - 0x%08x", offset);
      ConsoleWrite("\nSetting ISP Mode...");
    }
    if (!SendSetISPMode(kModeProgram, device, offset, to - offset, 0)) return false;
    ++*attempts;
  }
}
