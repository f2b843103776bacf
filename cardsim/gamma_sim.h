// The firmware's side of the gamma table transfer after "#GAMMA".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct GammaConfig {
  // Extended by the gamma model.
};

struct GammaStore {
  std::vector<uint16_t> values;
};

std::unique_ptr<Mode> MakeGammaMode(CardContext& card);
std::string GammaReportJson(const GammaStore& store);
bool ParseGammaOption(const std::string& key, const std::string& value, GammaConfig& config);

}  // namespace cardsim
