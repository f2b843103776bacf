// The firmware's side of the gamma table transfer after "#GAMMA".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct GammaConfig {
  std::string commandReply;        // sent when the transfer starts (the host discards it)
  std::string beforeDot;           // sent ahead of each value's "."
  int64_t lateDotValue = -1;       // the "." of this value (counted from 0) comes late
  uint64_t lateDotMs = 0;          // by this much
  int64_t silentAfterValues = -1;  // no "." after this many values
  bool forceError = false;         // "E" although the checksum matches
  bool noTilde = false;            // the verdict comes without the "~" ahead of it
  bool noVerdict = false;          // "~" and then nothing
  bool silent = false;             // nothing at all after the checksum
};

struct GammaStore {
  std::vector<uint16_t> values;    // stored on "S" only
  std::vector<uint16_t> received;  // values of the last transfer
  int checksum = -1;               // the checksum byte the host sent
  int expectedChecksum = -1;       // what the card summed up
  std::string result;              // "S", "E", or empty when none was sent
  uint64_t transfers = 0;          // "#GAMMA" commands obeyed
};

constexpr size_t kGammaTableValues = 3072;

std::unique_ptr<Mode> MakeGammaMode(CardContext& card);
std::string GammaReportJson(const GammaStore& store);
bool ParseGammaOption(const std::string& key, const std::string& value, GammaConfig& config);

}  // namespace cardsim
