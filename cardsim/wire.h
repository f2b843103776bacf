// The link between host and card: rates, latency, wire time and faults.
#pragma once
#include <cstdint>
#include <string>

#include "cardsim/sim_types.h"

namespace cardsim {

constexpr uint64_t kNoLimit = UINT64_MAX;

// Faults on one direction of the link. Bytes are counted from 1 over the card's
// lifetime; an index of 0 picks no byte.
struct DirectionFaults {
  uint64_t dropAt = 0;
  uint64_t corruptAt = 0;
  uint64_t duplicateAt = 0;
  double dropRate = 0;  // chance for each byte, 0 to 1
  double corruptRate = 0;
};

struct WireConfig {
  Micros answerLatency = 500;  // before the card's first answer byte leaves
  bool wireLimit = true;       // bytes take their wire time at the rate in force
  uint8_t partNumber = 2;      // the bridge's part number
  bool bridgeFails = false;    // part-number query and latch writes fail
  uint32_t seed = 1;           // for the fault rates and corrupted values
  DirectionFaults toCard;
  DirectionFaults toHost;
  uint64_t silentAfter = kNoLimit;  // the card sends at most this many bytes
  Micros extraDelay = 0;            // added to every answer's latency
};

// What happens to one byte on its way.
struct ByteFate {
  bool dropped = false;
  bool silenced = false;  // never sent: the card has gone silent
  bool duplicated = false;
  uint8_t byte = 0;
};

// Decides, deterministically from the seed, what the wire does to each byte.
class WireFaults {
public:
  explicit WireFaults(const WireConfig& config);
  ByteFate ToCard(uint8_t byte);
  ByteFate ToHost(uint8_t byte);
  uint64_t ToCardCount() const { return toCardCount_; }
  uint64_t ToHostCount() const { return toHostCount_; }

private:
  ByteFate Apply(const DirectionFaults& faults, uint64_t index, uint8_t byte);
  bool Chance(double rate);
  uint32_t Next();

  WireConfig config_;
  uint64_t state_;
  uint64_t toCardCount_ = 0;
  uint64_t toHostCount_ = 0;
};

bool ParseWireOption(const std::string& key, const std::string& value, WireConfig& config);

}  // namespace cardsim
