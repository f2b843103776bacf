#include "fpga_edid/fpga_pgm.h"

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/files.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "link/lserie.h"
#include "link/port_waits.h"

namespace {
constexpr uint32_t kAnswerWaitMs = 5000;
constexpr uint32_t kMsPerByte = 200;
constexpr uint32_t kGroupSize = 32;
constexpr size_t kMaxAnswerDigits = 999;
}  // namespace

std::string JudgeBitstream(const char* path, bool* transferLine) {
  if (transferLine) *transferLine = false;
  if (!FileExists(path)) {
    return Formatted("The FPGA update file %s cannot be found.\n", path ? path : "");
  }
  if (!EndsWith(path, ".bin")) return "The FPGA update file is invalid.\n";
  if (transferLine) *transferLine = true;
  if (!InputFile(path).IsOpen()) return Formatted("The FPGA update file %s cannot be read.\n", path);
  uint64_t size = 0;
  if (!FileSize(path, size)) {
    return Formatted("cannot stat %s\n", path) + "The selected file size is 0.\n";
  }
  if (size == 0) return "The selected file size is 0.\n";
  if (transferLine) *transferLine = false;
  return std::string();
}

bool FpgaPgm::ProgramFpga(const char* path) {
  bool transferLine = false;
  const std::string refusal = JudgeBitstream(path, &transferLine);
  if (!refusal.empty()) {
    // An image that exists but cannot be opened has always ended with the trailer alone.
    if (!transferLine || InputFile(path).IsOpen()) ConsoleWrite(refusal.c_str());
    if (transferLine) {
      ConsoleWrite("\nFile Lenght : 0\n");
      ConsoleWrite("\n/**********************************/\n");
      ConsoleFlush();
    }
    return false;
  }
  uint8_t stale[100];
  link_->Read(sizeof stale, stale, 0);
  if (!link_->SetTimeout(kReadTimeoutMs)) {
    ConsolePrintf("Failed to set timeout : error %ld\n", static_cast<long>(link_->LastError()));
    return false;
  }
  uint64_t sent = 0;
  const bool ok = Transfer(path, sent);
  if (ok) {
    ConsoleWrite("\nSuccess");
    return true;
  }
  // "Lenght" is kept as it is: scripts that read the log match it.
  ConsolePrintf("\nFile Lenght : %llu\n", static_cast<unsigned long long>(sent));
  ConsoleWrite("\n/**********************************/\n");
  ConsoleFlush();
  return false;
}

bool FpgaPgm::Transfer(const char* path, uint64_t& sent) {
  InputFile file(path);
  if (!file.IsOpen()) return false;
  uint64_t size = 0;
  if (!FileSize(path, size)) {
    ConsolePrintf("cannot stat %s\n", path);
    size = 0;
  }
  if (size == 0) {
    ConsoleWrite("The selected file size is 0.\n");
    return false;
  }
  char command[32];
  const int n =
      std::snprintf(command, sizeof command, "#FLASHW %llu\r", static_cast<unsigned long long>(size));
  if (WriteFailed(link_->Send(static_cast<uint32_t>(n), command))) {
    ConsolePrintf("Failed to write data : error %ld\n", static_cast<long>(link_->LastError()));
    return false;
  }
  const int32_t blockSize = AwaitBlockSize();
  if (blockSize == 0) return false;

  ConsoleWrite("\n->Programming FPGA...\n");
  uint8_t block[kMaxBlock];
  while (sent < size) {
    const uint64_t left = size - sent;
    const uint64_t most = static_cast<uint64_t>(blockSize);
    const uint16_t length = static_cast<uint16_t>(left < most ? left : most);
    int error = 0;
    const FileRead got = ReadFileBlock(file.Get(), block, length, error);
    if (got == FileRead::Error) {
      ConsoleErrorf("%s: %s\n", "File read error\n", std::strerror(error));
      return false;
    }
    if (got == FileRead::Short) {
      ConsoleWrite("Unable to read the file\n");
      return false;
    }
    sent += length;  // counted before sending, so the trailer counts a failed block
    if (SendBlock(length, block) == 0) return false;
    PrintProgress(sent, size);
  }
  return true;
}

void FpgaPgm::PrintProgress(uint64_t sent, uint64_t size) {
  const float share = static_cast<float>(static_cast<double>(sent) / static_cast<double>(size));
  float percent = static_cast<float>(static_cast<double>(share) * 100.0 + 0.2);
  if (percent > 100.0f) percent = 100.0f;
  ConsolePrintf("%cJob at %0.2f %c", 13, static_cast<double>(percent), '%');
}

int32_t FpgaPgm::AwaitBlockSize() {
  char digits[kMaxAnswerDigits + 1];
  size_t count = 0;
  bool opened = false;
  const Deadline deadline(kAnswerWaitMs);
  while (!deadline.Passed()) {
    uint8_t c = 0;
    if (link_->Read(1, &c, 0) != 1) continue;
    if (!opened) {
      opened = (c == 'A');
      continue;
    }
    if (IsDigit(static_cast<char>(c)) && count < kMaxAnswerDigits) {
      digits[count++] = static_cast<char>(c);
      continue;
    }
    if (c == 'S' && count > 0) {
      digits[count] = '\0';
      int32_t size = 0;
      ParseDecimal(&size, digits);
      if (size <= 0 || size > static_cast<int32_t>(kMaxBlock)) {
        ConsoleWrite("The answer receive is invalid.\n");
        return 0;
      }
      return size;
    }
    return RefuseAnswer("The answer receive is invalid.\n");
  }
  return RefuseAnswer("Request timeout.\n");
}

int32_t FpgaPgm::RefuseAnswer(const char* message) {
  uint8_t rest[100];
  link_->Read(sizeof rest, rest, 0);
  ConsoleWrite(message);
  return 0;
}

bool FpgaPgm::WriteByte(uint8_t byte) {
  if (WriteFailed(link_->Write(1, &byte, 1))) {
    ConsolePrintf("Failed to write data : error %ld\n", static_cast<long>(link_->LastError()));
    return false;
  }
  return true;
}

int FpgaPgm::SendBlock(uint16_t length, const uint8_t* bytes) {
  if (!bytes || length == 0 || length > kMaxBlock) return 0;
  const Deadline deadline(static_cast<uint32_t>(length) * kMsPerByte);
  uint16_t sum = 0;
  uint32_t pos = 0;
  int refusals = 0;
  for (;;) {
    const uint32_t first = pos;
    const uint32_t end = (first + kGroupSize < length) ? first + kGroupSize : length;
    for (uint32_t i = first; i < end; ++i) {
      if (!WriteByte(bytes[i])) return 0;
      sum = static_cast<uint16_t>(sum + bytes[i]);
      if (deadline.Passed()) return 0;
    }
    const bool high = WriteByte(static_cast<uint8_t>(sum >> 8));
    const bool low = WriteByte(static_cast<uint8_t>(sum & 0xFF));
    if (!high || !low) return 0;
    if (!link_->Sent()) {
      ConsolePrintf("Failed to write data : error %ld\n", static_cast<long>(link_->LastError()));
      return 0;
    }
    switch (AwaitVerdict(deadline)) {
      case Verdict::Accepted:
        if (end == length) return AwaitBlockEnd(deadline);
        pos = end;
        refusals = 0;
        break;
      case Verdict::Again:
        // A card that keeps refusing the same bytes will not take them on a later try.
        if (++refusals >= kMaxGroupRefusals) return 0;
        pos = first;
        break;
      case Verdict::Failed: return 0;
    }
  }
}

FpgaPgm::Verdict FpgaPgm::AwaitVerdict(const Deadline& deadline) {
  while (!deadline.Passed()) {
    uint8_t c = 0;
    if (link_->Read(1, &c, 0) != 1) continue;
    if (c == '.') return Verdict::Accepted;
    if (c == '!') return Verdict::Again;
    if (c == 'N') return Verdict::Failed;
  }
  return Verdict::Failed;
}

int FpgaPgm::AwaitBlockEnd(const Deadline& deadline) {
  while (!deadline.Passed()) {
    uint8_t c = 0;
    if (link_->Read(1, &c, 0) != 1) continue;
    if (c != 'A') return 0;
    const uint8_t cr = 13;
    return WriteByte(cr) ? 1 : 0;
  }
  return 0;
}
