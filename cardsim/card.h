// The simulated card as the host sees it: a UART, the bridge's two GPIO lines and
// a part number. Time is passed in by the caller, so the same card runs on a
// virtual clock in-process and on the real clock behind a pseudo-terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cardsim/card_state.h"
#include "cardsim/sim_types.h"

namespace cardsim {

class Card {
public:
  explicit Card(const CardConfig& config);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // Bytes the host sends at `now` at its rate `hostBaud`; they reach the card one
  // after another. Bytes sent at a rate the card does not listen at are lost.
  void HostWrite(Micros now, const uint8_t* bytes, size_t n, uint32_t hostBaud);
  // Bytes that have reached the host by `now`, at most `max`.
  size_t HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud);
  // When something happens next: a byte reaching either side, or a timer.
  Micros NextEventTime() const;
  // Runs everything due up to `now`.
  void AdvanceTo(Micros now);

  // The bridge: 0 when done.
  int PartNumber(Micros now, uint8_t* partNumber);
  int WriteLatch(Micros now, uint8_t mask, uint8_t latch);

  const CardState& State() const;
  CardState& MutableState();
  // What the card received, its GPIO transitions and what it holds.
  std::string ReportJson() const;
  // Name of what the microcontroller runs now ("firmware", "bootrom", "blank", ...).
  std::string Running() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "--key=value" options for every part of the card; false when no part knows the key.
bool ParseCardOption(const std::string& key, const std::string& value, CardConfig& config);

}  // namespace cardsim
