// The firmware's side of the EDID transfer after "#EDID".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct EdidConfig {
  // Extended by the EDID model.
};

struct EdidStore {
  std::vector<uint8_t> edid;
};

std::unique_ptr<Mode> MakeEdidMode(CardContext& card, int blocks);
std::string EdidReportJson(const EdidStore& store);
bool ParseEdidOption(const std::string& key, const std::string& value, EdidConfig& config);

}  // namespace cardsim
