// Reading the card's identity and version answers. Pure: an answer text in,
// values out. Output texts hold at least kCardTextSize bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "config/card_models.h"

constexpr size_t kCardTextSize = 41;
constexpr int32_t kNoCardVersion = 69;  // the code of "E"

// The model code (1 to 9) of a whole "#DEVTYPE" answer, terminator included; 0 for none.
int ModelCodeOf(const char* answer);

// A "#DEVERSION" answer: false for another prefix. The card version is its first
// digit alone (69 without one), the firmware version the word from position 13 on.
bool ParseDeversionAnswer(const char* answer, int32_t* cardVersion, char* firmwareVersion);

// "#VERSION " and three words; false when short or fewer words (those read are kept).
bool ParseVersionAnswer(const char* answer, char* micro, char* device1, char* device5);

// "#FPGAVERS " and the rest, its terminator kept; false (text untouched) otherwise.
bool ParseFpgaAnswer(const char* answer, char* fpga);
