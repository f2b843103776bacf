// The bridge's side of the ".bridge" sidecar: LF-terminated request lines
// ("PARTNUM", "LATCH <mask> <latch>"), one answer line each, played on the card.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "cardsim/card.h"

namespace cardsim {

// A request line longer than this without its LF ends the connection.
constexpr size_t kMaxBridgeRequest = 128;

// The answer to one request line (its CR, if any, already removed), without its LF.
std::string BridgeAnswer(Card& card, Micros now, const std::string& line);

// One connection's bytes as they come: every whole line is answered in order.
class BridgeRequests {
public:
  // Answers (each with its LF) of the lines `bytes` completes; false once the
  // pending line has grown past kMaxBridgeRequest, after its refusal is added.
  bool Take(Card& card, Micros now, const char* bytes, size_t n, std::string& answers);

private:
  std::string pending_;
};

}  // namespace cardsim
