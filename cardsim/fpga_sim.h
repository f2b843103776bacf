// The firmware's side of the FPGA bitstream transfer after "#FLASHW".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct FpgaConfig {
  // Extended by the FPGA model: block size, faults, ...
};

struct FpgaStore {
  std::vector<uint8_t> bitstream;  // accepted bytes only
};

std::unique_ptr<Mode> MakeFpgaMode(CardContext& card, uint32_t size);
std::string FpgaReportJson(const FpgaStore& store);
bool ParseFpgaOption(const std::string& key, const std::string& value, FpgaConfig& config);

}  // namespace cardsim
