// Power cuts, a port that goes away, and what the card's memories keep through both.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/firmware_sim.h"
#include "cardsim/sim_types.h"

namespace cardsim {

// Byte numbers count one direction over the card's life, from 1; 0 picks none.
struct PowerConfig {
  uint64_t cutAtHostByte = 0;   // power goes once the card has heard this host byte
  uint64_t cutAtCardByte = 0;   // ... once this card byte has reached the host
  Micros cutAt = kNever;        // ... at this time
  Micros offFor = kNever;       // power comes back after this long; kNever: only when asked
  uint64_t lossAtHostByte = 0;  // the port goes away (the USB cable is pulled) ...
  uint64_t lossAtCardByte = 0;
  Micros lossAt = kNever;
};

// Everything that outlives a power cut. RAM (kernels, the ISP driver, modes,
// half-received packets) is not here: it is gone at a cut.
struct CardMemories {
  std::vector<uint8_t> microFlash;
  bool microProgrammed = false;  // the flash holds a whole image the card can run
  FirmwareKind firmwareKind = FirmwareKind::Current;
  std::vector<uint8_t> vxpFlash1, vxpFlash5;
  bool vxpIncomplete1 = false, vxpIncomplete5 = false;  // erased, not written to the end
  bool vxpLoaded = false;                               // the configured flash contents were taken over
  std::vector<uint8_t> fpgaBitstream;
  bool fpgaComplete = false;
  bool fpgaIncomplete = false;  // a transfer began and did not end
  std::vector<uint8_t> edid;
  bool edidIncomplete = false;  // the EEPROM write was cut short
  std::vector<uint16_t> gamma;
};

// A text file of one "key value" line each; false when it cannot be read or parsed.
bool LoadMemories(const std::string& path, CardMemories& memories, std::string& error);
bool SaveMemories(const std::string& path, const CardMemories& memories);
std::string MemoriesText(const CardMemories& memories);
bool ParseMemoriesText(const std::string& text, CardMemories& memories, std::string& error);

bool ParsePowerOption(const std::string& key, const std::string& value, PowerConfig& config);

}  // namespace cardsim
