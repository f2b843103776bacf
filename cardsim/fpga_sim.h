// The firmware's side of the FPGA bitstream transfer after "#FLASHW".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct FpgaConfig {
  uint32_t blockSize = 1000;       // announced as "A<blockSize>S"
  std::string answerPrefix;        // bytes ahead of the block-size answer
  std::string answer;              // sent instead of "A<blockSize>S"; read back by the card
  bool silent = false;             // no answer to "#FLASHW"
  int64_t refuseGroup = -1;        // "!" for this group (counted over the transfer, from 0) ...
  uint32_t refuseGroupTimes = 1;   // ... this many times, although its sum matches
  int64_t refuseBlock = -1;        // "N" for this block (from 0) ...
  uint32_t refuseBlockGroup = 0;   // ... after this group of it (from 0)
  int64_t silentAfterGroups = -1;  // no verdict after this many checksums
  Micros lateEnd = 0;              // extra delay before a block's closing "A"
  char blockEnd = 'A';             // the byte that closes an accepted block
  Micros idle = Ms(5000);          // a transfer the host leaves this long (after lateEnd) is dropped; 0 never
};

struct FpgaStore {
  std::vector<uint8_t> bitstream;  // accepted bytes only
  uint32_t announced = 0;          // the size in "#FLASHW"
  std::vector<uint8_t> received;   // every data byte, re-sent ones included
  std::vector<uint16_t> sums;      // every checksum the host sent
  std::string verdicts;            // ".", "!", "N" as answered, in order
  uint32_t blocksAccepted = 0;
  uint32_t carriageReturns = 0;  // host's CR after a block's closing byte
  bool complete = false;         // every announced byte accepted
  bool incomplete = false;       // a transfer began storing and did not end
};

std::unique_ptr<Mode> MakeFpgaMode(CardContext& card, uint32_t size);
std::string FpgaReportJson(const FpgaStore& store);
bool ParseFpgaOption(const std::string& key, const std::string& value, FpgaConfig& config);

}  // namespace cardsim
