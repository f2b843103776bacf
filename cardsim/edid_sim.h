// The firmware's side of the EDID transfer after "#EDID".
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct EdidConfig {
  std::string beforeDot;          // sent ahead of each data byte's "."
  bool forceError = false;        // "E" although the checksum matches
  bool noTilde = false;           // the verdict comes without the "~" ahead of it
  bool silent = false;            // answers nothing at all
  int64_t silentAfterBytes = -1;  // no "." after this many data bytes
  Micros pageTime = 0;            // the EEPROM takes this long per 16-byte page, before the verdict
};

struct EdidStore {
  std::vector<uint8_t> edid;      // stored on "S" only
  int blocks = 0;                 // from "#EDID <n>"
  std::vector<uint8_t> received;  // data bytes of the last transfer
  int checksum = -1;              // the checksum byte the host sent
  std::string result;             // "S" or "E" as answered
  bool incomplete = false;        // the EEPROM write was cut short
};

std::unique_ptr<Mode> MakeEdidMode(CardContext& card, int blocks);
std::string EdidReportJson(const EdidStore& store);
bool ParseEdidOption(const std::string& key, const std::string& value, EdidConfig& config);

}  // namespace cardsim
