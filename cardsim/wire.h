// The link between host and card: rates, latency, wire time and faults.
#pragma once
#include <cstdint>

#include "cardsim/sim_types.h"

namespace cardsim {

struct WireConfig {
  Micros answerLatency = 500;  // before the card's first answer byte leaves
  bool wireLimit = true;       // bytes take their wire time at the rate in force
  uint8_t partNumber = 2;      // the bridge's part number
  bool bridgeFails = false;    // part-number query and latch writes fail
  // Extended by the wire model: faults, ...
};

}  // namespace cardsim
