// Small JSON writers for the card's report.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cardsim {

struct CardState;

// A JSON string literal, quotes included; bytes outside printable ASCII as \u00XX.
std::string JsonString(const std::string& text);
std::string JsonStringList(const std::vector<std::string>& texts);
std::string HexText(const uint8_t* bytes, size_t n);
// The used part of a flash image (0xFF is erased): its bounds, size and hex.
std::string FlashJson(const std::vector<uint8_t>& flash);
std::string CardReportJson(const CardState& state, const std::string& running, const std::string& mode,
                           uint32_t baud);

}  // namespace cardsim
