#include <cstring>
#include <vector>

#include "link/console.h"
#include "link/deadline.h"
#include "link/helpers.h"
#include "micro/boot_dialogue.h"
#include "micro/micro_pgm.h"
#include "micro/srecord.h"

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
  for (uint32_t address = kImageFlashBase; address < kImageFlashBase + total;
       address += kFlashBlockSize) {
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
