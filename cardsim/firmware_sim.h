// The card's running firmware: the "#" command parser and its identity answers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct FirmwareConfig {
  // Extended by the firmware model: model answer, versions, firmware kind, ...
  std::string modelAnswer = "#DEVTYPE HDMITO3GSDI\n";
};

struct FirmwareStore {
  std::vector<std::string> commands;  // every "#" line received, in order
};

std::unique_ptr<Mode> MakeFirmwareMode(CardContext& card);
std::string FirmwareReportJson(const FirmwareStore& store);
// "--key=value" options of the standalone simulator; false when the key is not ours.
bool ParseFirmwareOption(const std::string& key, const std::string& value, FirmwareConfig& config);

}  // namespace cardsim
