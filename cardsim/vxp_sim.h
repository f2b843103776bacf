// The card's VXP side: ISP frames ("=G") and the micro commands ("=M").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct VxpConfig {
  // What the status queries report.
  std::string name = "GF9450 VXP  ";  // twelve characters
  uint16_t deviceType = 0x9450;
  uint8_t osdStatus = 0;         // 0 "OSD Load Table OK"
  uint8_t configStatus = 2;      // 2 "Configuration complete"
  uint16_t memoryBits = 0x7FFF;  // bits 8-14 SDRAM, bits 0-7 flash chip selects
  uint16_t osdCalibration = 0x000F;
  uint16_t videoCalibration = 0x03FF;
  int32_t statusDevice = -1;  // device reported in ISP mode; -1 the selected one

  // Faults. Offsets are flash offsets of the block a WriteBlock or ReadBlock covers.
  int64_t nackOnceAt = -1;         // WriteBlock refused once
  int64_t nackAlwaysAt = -1;       // WriteBlock refused every time
  int64_t gspiTimeoutAt = -1;      // WriteBlock refused once with a GSPI time-out
  int64_t readNackOnceAt = -1;     // ReadBlock refused once
  int64_t readBadCodeOnceAt = -1;  // ReadBlock answered once with another code
  int64_t readNackAlwaysAt = -1;
  int64_t readBadCodeAlwaysAt = -1;
  int64_t corruptStoreAt = -1;  // a weak cell: the byte written here is stored with bit 0 flipped
  bool silent = false;          // no ISP answers at all
  uint16_t silentCode = 0;      // this command code is never answered
  Micros answerDelay = 0;       // added to every ISP answer
  Micros eraseDelay = 0;        // answer of a SetISPMode that starts programming
  bool needsDriver = true;      // programming needs a started ISP driver
  // "=M" commands: the status character, and letters refused ("~") or not answered.
  char microStatus = '*';
  std::string microRefuse;
  std::string microSilent;
  // What the flashes hold before the first ISP frame.
  std::vector<uint8_t> flash1;
  std::vector<uint8_t> flash5;
};

struct VxpBlockWrite {
  uint16_t device;
  uint32_t offset;
};

struct VxpModeSelect {
  uint16_t operation;
  uint16_t device;
  uint32_t start;
  uint32_t length;
};

struct VxpStore {
  std::vector<uint8_t> flash1;      // device 1
  std::vector<uint8_t> flash5;      // device 5
  std::vector<uint8_t> driver;      // driver memory, as written
  uint32_t driverLow = UINT32_MAX;  // lowest and highest driver byte written (high exclusive)
  uint32_t driverHigh = 0;
  uint32_t driverWrites = 0;
  uint32_t driverCalls = 0;
  bool driverRunning = false;
  std::string micro;  // "=M" letters received, in order
  std::vector<VxpBlockWrite> writes;
  std::vector<uint8_t> beyond;  // WriteBlock bytes past the selected length
  std::vector<VxpModeSelect> modes;
  uint32_t frames = 0;
  uint32_t badFrames = 0;
  uint32_t nacks = 0;
  uint32_t reads = 0;
  // The ISP session.
  uint16_t operation = 0;  // 0 none, 0x0100 program, 0x0200 verify
  uint16_t device = 0;
  uint32_t pointer = 0;  // next flash offset
  uint32_t left = 0;     // bytes of the selected range still to write
  bool nackOnceDone = false;
  bool gspiDone = false;
  bool readNackDone = false;
  bool readBadCodeDone = false;
  bool flashLoaded = false;  // the configured contents were taken over
  // A flash erased for programming and not written back all over since.
  bool incomplete1 = false;
  bool incomplete5 = false;
  std::vector<bool> erased1, erased5;  // bytes erased and not written since
  uint32_t erasedCount1 = 0, erasedCount5 = 0;
};

// `body` is the frame's bytes between "=G" and the CR, still encoded.
void HandleIspFrame(CardContext& card, const std::vector<uint8_t>& body);
// `letter` is the byte after "=M".
void HandleMicroCommand(CardContext& card, uint8_t letter);
std::string VxpReportJson(const VxpStore& store);
// Keys start with "vxp-"; false when the key is not ours or the value is bad.
bool ParseVxpOption(const std::string& key, const std::string& value, VxpConfig& config);

// The card's own frame codec: message bytes <-> the bytes between "=G" and CR.
std::vector<uint8_t> VxpEncodeBody(const std::vector<uint8_t>& message);
// False for a dangling escape.
bool VxpDecodeBody(const std::vector<uint8_t>& body, std::vector<uint8_t>& message);

}  // namespace cardsim
