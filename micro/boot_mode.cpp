#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "link/bridge.h"
#include "link/console.h"
#include "link/deadline.h"
#include "link/helpers.h"
#include "link/lserie.h"
#include "link/port_waits.h"
#include "link/tick.h"
#include "micro/boot_dialogue.h"
#include "micro/micro_pgm.h"
#include "micro/srecord.h"

namespace {

constexpr uint8_t kNoAnswer = 0x66;  // none of the awaited answers has this value
constexpr uint8_t kAck = 0x06;
constexpr const char* kGpioFailed = "\nCommand to GPIO failed";

constexpr uint8_t kInquiryAnswer[5] = {0x37, 0x02, 0x00, 0x80, 0x47};
constexpr uint8_t kDeviceSelection[7] = {0x10, 0x04, 0x30, 0x34, 0x31, 0x30, 0x27};
constexpr uint8_t kClockMode[4] = {0x11, 0x01, 0x03, 0xEB};
constexpr uint8_t kBitRate[10] = {0x3F, 0x07, 0x04, 0x80, 0x04, 0x52, 0x02, 0x04, 0x02, 0xD8};
constexpr uint8_t kMainKernelStatus[4] = {0x5F, 0x02, 0x03, 0x00};
constexpr uint8_t kMainKernelSumConstant = 0x75;
constexpr uint8_t kWriteKernelSumConstant = 0x9A;

}  // namespace

const char* const kBootKernelNames[3] = {"uGen7144.cde", "Genm7144.cde", "Genw7144.cde"};

// The micro kernel erases the flash: every kernel must be at hand before it goes out,
// a regular file with something in it (an empty file or a folder sends no kernel).
bool BootKernelsReadable() {
  for (const char* name : kBootKernelNames) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) return false;
    FILE* f = std::fopen(name, "rb");
    if (!f) return false;
    uint8_t first = 0;
    const bool holdsData = std::fread(&first, 1, 1, f) == 1;
    std::fclose(f);
    if (!holdsData) return false;
  }
  return true;
}

void PrintKernelsMissing() { ConsoleWrite(kKernelsMissingText); }

int32_t MicroPgm::ProgramBootMode(const char* path, bool* written) {
  if (written) *written = false;
  // The micro kernel erases the flash: a file that cannot be written whole must
  // be refused while the card still holds its firmware.
  const MotCheck check = CheckMotFile(path);
  if (check.problem != MotProblem::None) {
    PrintMotProblem(check);
    return kBootDone;
  }
  if (!link_) return kBootDone;
  if (!BootKernelsReadable()) {
    PrintKernelsMissing();
    return kBootDone;
  }
  BootFields fields{link_, lastReadCount_, lastWriteCount_, blockReady_,
                    retryUsed_, blockFill_,  imageFill_};
  BootDialogue dialogue(*this, fields, path);
  const int32_t result = dialogue.Run();
  if (written) *written = dialogue.Written();
  return result;
}

BootDialogue::BootDialogue(MicroPgm& pgm, const BootFields& fields, const char* path)
    : pgm_(pgm), f_(fields), path_(path), kernel_(5000) {}

BootDialogue::~BootDialogue() {
  CloseFile(kernelFile_);
  CloseFile(motFile_);
}

int32_t BootDialogue::Run() {
  ConsoleWrite("\nSet the device in boot rom mode.");
  DriveLines(*f_.link, kEnterBootRom, kGpioFailed);
  const Sync sync = Synchronise();
  if (sync == Sync::Retry) return kBootNoSync;
  if (sync == Sync::Done && SendMicroKernel() && SetParameters() && SendMainKernel() &&
      SendWriteKernel()) {
    WriteImage();
  }
  return Ending();
}

BootDialogue::Sync BootDialogue::Synchronise() {
  ConsoleWrite("\n");
  ConsoleWrite("\n->CHECKING COMMUNICATION WITH SH2...");
  int retries = 0;
  for (;;) {
    Deadline attempt(10000);
    f_.lastReadCount = 0;
    answer_[0] = kNoAnswer;
    for (;;) {
      if (!Send(0x00)) {
        ConsoleWrite("\nUnable to write on the COM port\nCheck if the jumpers are at the right place");
        return Sync::Failed;
      }
      if (ReadOne(answer_) == 1 && answer_[0] == 0x00) break;
      if (!attempt.Passed()) continue;
      if (!f_.retryUsed) {
        f_.retryUsed = 1;
        ConsoleWrite("\nNow Retry at lower baud rate.");
        return Sync::Retry;
      }
      // The retry is spent: waiting on for an answer that does not come would hold
      // the program for ever.
      ConsoleWrite("\nTime out...No old firmware...No communication..Reboot the card and try again...");
      return Sync::Failed;
    }
    if (!SendOrSay(0x55, "\nError doesn't write2")) return Sync::Failed;
    Deadline answer(2000);
    ReadOne(answer_);
    for (;;) {
      if (answer_[0] == 0xAA) {
        ConsoleWrite("OK");
        return Sync::Done;
      }
      if (answer.Passed()) {
        ConsoleWrite("\nTime Out...Retry...");
        ++retries;
        break;
      }
      if (retries > 4) return Sync::Failed;
      ReadOne(answer_);
    }
  }
}

bool BootDialogue::SendMicroKernel() {
  ConsoleWrite("\n->SENDING MICRO KERNEL...\n");
  uint32_t n = 0;
  if (!LoadKernel("uGen7144.cde", &n)) return false;
  const uint8_t high = static_cast<uint8_t>(n >> 8);
  const uint8_t low = static_cast<uint8_t>(n);
  if (!SendOrSay(high, "\nError doesn't write3")) return false;
  ReadOne(answer_);
  if (!WaitForLastByte(high, 5000)) {
    ConsoleWrite("\nTime Out1");
    return false;
  }
  if (!SendOrSay(low, "\nError doesn't write4")) return false;
  ReadOne(answer_);
  if (!WaitForLastByte(low, 5000)) {
    ConsoleWrite("\nTime Out 2");
    return false;
  }
  if (!EchoKernel(n)) return false;
  answer_[0] = kNoAnswer;
  ReadOne(answer_);
  if (!WaitForLastByte(0xAA, 5000)) {
    ConsoleWrite("\nTime Out 4");
    return false;
  }
  ConsolePrintf("\n%cOK", 13);
  ReadOne(answer_);
  if (answer_[0] == 0xFF) {
    ConsoleWrite("\nError during erasing of the flash");
    return false;
  }
  return true;
}

// Each byte goes out at 9600 and must come back before the next.
bool BootDialogue::EchoKernel(uint32_t n) {
  f_.lastReadCount = 0;
  for (uint32_t k = 0; k < n; ++k) {
    Deadline echo(5000);
    if (!SendOrSay(kernel_[k], "\nError doesn't write5")) return false;
    while (ReadOne(&answer_[k]) != 1) {
      if (echo.Passed()) {
        ConsoleWrite("\nTime Out 3");
        return false;
      }
    }
    if (answer_[k] != kernel_[k]) {
      ConsoleWrite("\nError during  validation  byte");
      return false;
    }
    ConsolePrintf("%cJob at %0.2f %c", 13, KernelProgress(k, n), 37);
  }
  ConsolePrintf("%cJob at 100 %c     ", 13, 37);
  return true;
}

bool BootDialogue::SetParameters() {
  ConsoleWrite("\n->SET PARAMETERS...");
  if (!Inquire() || !DrainInput() || !SelectDeviceAndClock() || !ChangeBitRate()) return false;
  Delay(1000);
  if (!SendOrSay(0x40, "\nError doesn't write10")) return false;
  if (!AckWait()) {
    ConsoleWrite("\nACK NOT  received   Finish Data Set !!!!");
    return false;
  }
  CloseFile(kernelFile_);
  ConsoleWrite("OK");
  return true;
}

bool BootDialogue::Inquire() {
  if (!SendOrSay(0x27, "\nError doesn't write6")) return false;
  if (!ReadFive(5000, "\nTime Out 5")) return false;
  if (std::memcmp(answer_, kInquiryAnswer, sizeof kInquiryAnswer) != 0) {
    ConsoleWrite("\nError 2");
    return false;
  }
  return true;
}

// Whatever the boot ROM still sends must not be taken for an acknowledgement.
bool BootDialogue::DrainInput() {
  Delay(1000);
  f_.lastReadCount = 0;
  f_.lastReadCount = f_.link->Read(100, answer_, 0);
  Deadline drain(5000);
  while (f_.lastReadCount != 0) {
    if (drain.Passed()) {
      ConsoleWrite("\nTime Out 6");
      return false;
    }
    f_.lastReadCount = f_.link->Read(100, answer_, 0);
  }
  return true;
}

bool BootDialogue::SelectDeviceAndClock() {
  SendAll(kDeviceSelection, sizeof kDeviceSelection);
  if (!AckWait()) {
    ConsoleWrite("\nACK NOT received  DEVICE!!");
    return false;
  }
  Delay(1000);
  for (uint8_t byte : kClockMode) {
    if (!SendOrSay(byte, "\nError doesn't write7")) return false;
    Delay(1000);
  }
  if (!AckWait()) {
    ConsoleWrite("\nACK NOT received  SElect CLOCK MODE!!");
    return false;
  }
  return true;
}

// The boot ROM acknowledges at 9600 and listens at 115200 from then on.
bool BootDialogue::ChangeBitRate() {
  Delay(1000);
  for (uint8_t byte : kBitRate) {
    if (!SendOrSay(byte, "\nError doesn't write8")) return false;
  }
  if (!AckWait()) {
    ConsoleWrite("\nACK NOT received  Changing Baud RAte!!");
    return false;
  }
  if (!f_.link->SetBaudRate(115200)) {
    ConsolePrintf("\nFailed to change baud rate : error %ld\n", static_cast<long>(f_.link->LastError()));
    return false;
  }
  Delay(50);
  if (!SendOrSay(kAck, "\nError doesn't write9")) return false;
  if (!AckWait()) {
    ConsoleWrite("\nACK NOT  received  Baud Rate !!!!");
    return false;
  }
  return true;
}

bool BootDialogue::SendMainKernel() {
  ConsoleWrite("\n->SENDING MAIN KERNEL...");
  uint32_t n = 0;
  if (!LoadKernel("Genm7144.cde", &n)) return false;
  const uint8_t size[4] = {0x00, 0x00, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  for (uint8_t byte : size) {
    if (!SendOrSay(byte, "\nError doesn't write11")) return false;
    Delay(10);
  }
  Delay(100);
  uint8_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (!SendOrSay(kernel_[k], "\nError doesn't write12")) return false;
    sum = static_cast<uint8_t>(sum + kernel_[k]);
  }
  const uint8_t checksum = static_cast<uint8_t>(0u - (sum + kMainKernelSumConstant));
  Delay(2000);
  if (!SendOrSay(checksum, "\nError doesn't write13")) return false;
  answer_[0] = kNoAnswer;
  Deadline ack(3000);
  while (answer_[0] != kAck && !ack.Passed()) ReadOne(answer_);
  if (answer_[0] != kAck) {
    ConsolePrintf("\nACK NOT received MAIN KERNEL ..%x", static_cast<unsigned>(answer_[0]));
    return false;
  }
  ConsoleWrite("OK");
  if (!CheckMainKernelStatus()) return false;
  Delay(1000);
  if (!SendOrSay(0x43, "\nError doesn't write15")) return false;
  if (!AckWait()) {
    ConsoleWrite("\nACK NOT RECEIVE PrepareUser");
    return false;
  }
  CloseFile(kernelFile_);
  ConsoleWrite("OK");
  return true;
}

bool BootDialogue::CheckMainKernelStatus() {
  ConsoleWrite("\n->Set PARAMETERS...");
  Delay(1000);
  if (!SendOrSay(0x4F, "\nError doesn't write14")) return false;
  if (!ReadFive(10000, "\nTime Out 7")) return false;
  const int expected = 256 - (answer_[0] + answer_[1] + answer_[2] + answer_[3]);
  if (answer_[4] != expected) {
    ConsolePrintf("\nError checking sum %02x ....%02x", static_cast<unsigned>(answer_[4]),
                  static_cast<unsigned>(expected));
    return false;
  }
  if (std::memcmp(answer_, kMainKernelStatus, sizeof kMainKernelStatus) != 0) {
    ConsoleWrite("\nError 3");
    return false;
  }
  return true;
}

bool BootDialogue::SendWriteKernel() {
  uint32_t n = 0;
  if (!LoadKernel("Genw7144.cde", &n)) return false;
  for (int shift = 24; shift >= 0; shift -= 8) {
    Send(static_cast<uint8_t>(n >> shift));
    Delay(10);
  }
  uint8_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (!SendOrSay(kernel_[k], "\nError doesn't write16")) return false;
    sum = static_cast<uint8_t>(sum + kernel_[k]);
  }
  const uint8_t checksum = static_cast<uint8_t>(0u - (sum + kWriteKernelSumConstant));
  Delay(10);
  if (!SendOrSay(checksum, "\nError doesn't write17")) return false;
  if (!AckWait()) ConsoleWrite("\nACK NOT received  FDTWrite ");
  CloseFile(kernelFile_);
  return true;
}

int32_t BootDialogue::Ending() {
  ConsoleWrite("\nReboot the device.");
  DriveLines(*f_.link, kRestartToFirmware, kGpioFailed);
  ConsoleWrite("\nWait...");
  Delay(10000);
  CloseFile(kernelFile_);
  CloseFile(motFile_);
  return kBootDone;
}

bool BootDialogue::Send(uint8_t byte) {
  f_.lastWriteCount = f_.link->Write(1, &byte, 1);
  return !WriteFailed(f_.lastWriteCount);
}

bool BootDialogue::SendOrSay(uint8_t byte, const char* failure) {
  if (Send(byte)) return true;
  ConsoleWrite(failure);
  return false;
}

void BootDialogue::SendAll(const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) Send(bytes[i]);
}

int32_t BootDialogue::ReadOne(uint8_t* cell) {
  f_.lastReadCount = f_.link->Read(1, cell, 0);
  return f_.lastReadCount;
}

bool BootDialogue::WaitForLastByte(uint8_t wanted, uint32_t ms) {
  Deadline deadline(ms);
  while (answer_[0] != wanted) {
    if (deadline.Passed()) return false;
    ReadOne(answer_);
  }
  return true;
}

bool BootDialogue::AckWait() {
  answer_[0] = kNoAnswer;
  ReadOne(answer_);
  return WaitForLastByte(kAck, 7000);
}

bool BootDialogue::ReadFive(uint32_t ms, const char* timeout) {
  uint32_t got = 0;
  Deadline deadline(ms);
  for (;;) {
    f_.lastReadCount = f_.link->Read(5 - got, answer_ + got, 0);
    if (f_.lastReadCount > 0) got += static_cast<uint32_t>(f_.lastReadCount);
    if (got >= 5) return true;
    if (deadline.Passed()) {
      ConsoleWrite(timeout);
      return false;
    }
  }
}

bool BootDialogue::LoadKernel(const char* name, uint32_t* n) {
  CloseFile(kernelFile_);
  kernelFile_ = std::fopen(name, "rb");
  if (!kernelFile_) {
    ConsoleWrite("\nFile load error\n");
    return false;
  }
  *n = static_cast<uint32_t>(std::fread(kernel_.data(), 1, kKernelLimit, kernelFile_));
  return true;
}

void BootDialogue::CloseFile(FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}


double KernelProgress(uint32_t k, uint32_t n) {
  const float ratio = static_cast<float>(k) / static_cast<float>(n);
  return static_cast<double>(ratio * 100.0f) + 0.05;
}

double ImageProgress(uint32_t position, uint32_t total) {
  const float ratio = static_cast<float>(position) / static_cast<float>(total);
  return static_cast<double>(ratio * 100.0f) - 0.05;
}
