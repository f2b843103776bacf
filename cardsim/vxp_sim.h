// The card's VXP side: ISP frames ("=G") and the micro commands ("=M").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct VxpConfig {
  // Extended by the VXP model: name, type, status words, faults, ...
};

struct VxpStore {
  std::vector<uint8_t> flash1;  // device 1
  std::vector<uint8_t> flash5;  // device 5
};

// `body` is the frame's bytes between "=G" and the CR, still encoded.
void HandleIspFrame(CardContext& card, const std::vector<uint8_t>& body);
// `letter` is the byte after "=M".
void HandleMicroCommand(CardContext& card, uint8_t letter);
std::string VxpReportJson(const VxpStore& store);
bool ParseVxpOption(const std::string& key, const std::string& value, VxpConfig& config);

}  // namespace cardsim
