#include <cstdio>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/deadline.h"
#include "core/delay.h"
#include "core/tick.h"
#include "link/bridge.h"
#include "link/lserie.h"
#include "link/port_waits.h"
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
  if (sync == Sync::Done && SendMicroKernel() && SetParameters() && SendMainKernel() && SendWriteKernel()) {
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
  // Eight pauses of a second and one of 50 ms, the acknowledgements between them.
  PauseSpan span("the boot ROM's settings", 8050);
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
  WaitNote note("the card to reboot");
  Delay(10000);
  CloseFile(kernelFile_);
  CloseFile(motFile_);
  return kBootDone;
}

bool BootDialogue::Send(uint8_t byte) {
  // Each byte is its own message: the boot ROM and the kernels answer byte by byte.
  f_.lastWriteCount = f_.link->Send(1, &byte);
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

// The image write, once the write kernel runs.

namespace {

constexpr uint8_t kProgram = 0x50;
constexpr uint8_t kWriterStatus[4] = {0x5F, 0x02, 0x04, 0x00};

void ProgramHeader(uint32_t address, uint8_t* header) {
  header[0] = kProgram;
  for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
}

}  // namespace

void MicroPgm::ReadBlockRecord(FILE* file, uint8_t* block) {
  ReadBlockRecordInto(file, block, blockFill_, blockReady_);
}

void MicroPgm::ReadImageRecord(FILE* file, uint8_t* image, uint32_t* total) {
  ReadImageRecordInto(file, image, total, imageFill_, blockReady_);
}

bool BootDialogue::WriteImage() {
  ConsoleWrite("\n->WRITING .MOT FILE  TO FLASH MEMORY...\n");
  motFile_ = std::fopen(path_, "rb");
  if (!motFile_) {
    ConsoleWrite("\nFile load error\n");
    return false;
  }
  f_.blockFill = 0;
  f_.imageFill = 0;
  f_.blockReady = 0;
  std::vector<uint8_t> block(kBlockBufferSize, 0xFF);
  if (!WriteBootArea(block.data()) || !CheckWriterStatus()) return false;
  // Erased flash reads 0xFF: the last block's bytes behind the image stay so.
  std::vector<uint8_t> image(kImageBufferSize, 0xFF);
  uint32_t total = 0;
  if (f_.blockFill > kFlashBlockSize) {
    // A record ran past the 1,024th byte: its tail opens the image.
    total = f_.blockFill - kFlashBlockSize;
    std::memcpy(image.data(), block.data() + kFlashBlockSize, total);
  }
  f_.imageFill = total;
  f_.blockFill = 0;
  Deadline reading(5000);
  for (;;) {
    pgm_.ReadImageRecord(motFile_, image.data(), &total);
    if (f_.blockReady) break;
    if (reading.Passed()) {
      ConsoleWrite("\nErrorReading line");
      return false;
    }
  }
  f_.blockReady = 0;
  if (!WriteImageBlocks(image.data(), total)) return false;
  ConsolePrintf("%cJob at 100 %c      ", 13, 37);
  ConsolePrintf("\n%cOK", 13);
  ConsoleWrite("\nEND...REBOOT THE DEVICE!\n");
  written_ = true;
  return true;
}

// The program command and the block's address; the sum of what was sent.
uint8_t BootDialogue::SendBlockHeader(uint32_t address, uint32_t gapMs) {
  uint8_t header[5];
  ProgramHeader(address, header);
  uint8_t sum = 0;
  for (uint8_t byte : header) {
    Send(byte);
    sum = static_cast<uint8_t>(sum + byte);
    if (gapMs > 0) Delay(gapMs);
  }
  return sum;
}

bool BootDialogue::WriteBootArea(uint8_t* block) {
  for (uint32_t address = 0; address < kBootAreaBytes; address += kFlashBlockSize) {
    Deadline reading(5000);
    for (;;) {
      pgm_.ReadBlockRecord(motFile_, block);
      if (f_.blockReady) break;
      if (reading.Passed()) {
        ConsoleWrite("\nErrorReading line");
        return false;
      }
    }
    f_.blockReady = 0;
    uint8_t sum = SendBlockHeader(address, 5);
    for (uint32_t i = 0; i < kFlashBlockSize; ++i) {
      if (!SendOrSay(block[i], "\nError doesn't write18")) return false;
      sum = static_cast<uint8_t>(sum + block[i]);
    }
    if (!SendOrSay(static_cast<uint8_t>(0u - sum), "\nError doesn't write19")) return false;
    if (!AckWait()) {
      ConsoleWrite("\nACK NOT received  :( ");
      return false;
    }
  }
  return true;
}

bool BootDialogue::CheckWriterStatus() {
  Delay(1000);
  if (!SendOrSay(0x4F, "\nError doesn't write20")) return false;
  if (!ReadFive(10000, "\nTime Out 8")) return false;
  const int expected = 256 - (answer_[0] + answer_[1] + answer_[2] + answer_[3]);
  if (answer_[4] != expected) {
    ConsolePrintf("\nError checking sum BINARY%02x ....%02x", static_cast<unsigned>(answer_[4]),
                  static_cast<unsigned>(expected));
  }
  if (std::memcmp(answer_, kWriterStatus, sizeof kWriterStatus) != 0) {
    ConsoleWrite("\nError 4");
    return false;
  }
  return true;
}

bool BootDialogue::WriteImageBlocks(const uint8_t* image, uint32_t total) {
  uint32_t position = 0;
  for (uint32_t address = kImageFlashBase; address < kImageFlashBase + total; address += kFlashBlockSize) {
    uint8_t sum = SendBlockHeader(address, 0);
    // The bytes go to the port before their progress lines are formatted, so the
    // card starts on them at once instead of after a hundred lines of printing.
    uint32_t sent = 0;
    while (sent < kFlashBlockSize && Send(image[position + sent])) {
      sum = static_cast<uint8_t>(sum + image[position + sent]);
      ++sent;
    }
    for (uint32_t i = 0; i < sent; ++i) {
      ++position;
      ConsolePrintf(" %cJob at %0.2f %c", 13, ImageProgress(position, total), 37);
    }
    if (sent < kFlashBlockSize) {
      ConsoleWrite("\nError doesn't write21");
      return false;
    }
    if (!SendOrSay(static_cast<uint8_t>(0u - sum), "\nError doesn't write9")) return false;
    if (!AckWait()) {
      ConsoleWrite("\nACK NOT received  :( ");
      return false;
    }
  }
  return true;
}
