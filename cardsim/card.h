// The simulated card as the host sees it: a UART, the bridge's two GPIO lines and
// a part number. Time is passed in by the caller, so the same card runs on a
// virtual clock in-process and on the real clock behind a pseudo-terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cardsim/card_state.h"
#include "cardsim/mode.h"
#include "cardsim/sim_types.h"

namespace cardsim {

class Card {
public:
  explicit Card(const CardConfig& config);
  // A card that powers up with what its memories held (a run before, a state file).
  Card(const CardConfig& config, const CardMemories& memories);
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // Bytes the host sends at `now` at its rate `hostBaud`; they reach the card one
  // after another. Bytes sent at a rate the card does not listen at are lost.
  void HostWrite(Micros now, const uint8_t* bytes, size_t n, uint32_t hostBaud);
  // Bytes that have reached the host by `now`, at most `max`.
  size_t HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud);
  // The host's port now listens at `hostBaud`: the card's bytes that reach it at
  // another rate are lost.
  void SetHostBaud(Micros now, uint32_t hostBaud);
  // Bytes waiting for the host (arrived, not read yet).
  size_t HostPending() const;
  // When something happens next: a byte reaching either side, or a timer.
  Micros NextEventTime() const;
  // Whether one of the card's bytes is on its way and reaches the host by `until`.
  bool ToHostDueBy(Micros until) const;
  // Runs everything due up to `now`.
  void AdvanceTo(Micros now);

  // The bridge: 0 when done.
  int PartNumber(Micros now, uint8_t* partNumber);
  int WriteLatch(Micros now, uint8_t mask, uint8_t latch);

  // Power, at the card's current time: a cut loses everything held in RAM; power back
  // starts the card from its memories as the bridge's lines stand.
  void CutPower();
  void RestorePower();
  bool Powered() const;
  // The host's port goes away; the card may still be powered.
  void LosePort();
  bool PortLost() const;
  CardMemories Memories() const;
  // A new wire from now on (faults counted afresh): a cable swapped between runs.
  void ReplaceWire(const WireConfig& wire);
  // Called at each power cut (the standalone card saves its memories there).
  void OnPowerCut(std::function<void()> hook);

  // The card's side, for tests that drive a protocol mode directly.
  CardContext& Context();
  const CardState& State() const;
  // Latency, wire limit and the bridge settings are read from here as the card
  // runs; the wire's faults are fixed when the card is made.
  CardState& MutableState();
  // What the card received, its GPIO transitions and what it holds.
  std::string ReportJson() const;
  // Name of what the microcontroller runs now ("firmware", "bootrom", "blank",
  // "bootprogram", "reset").
  std::string Running() const;
  // The name of the protocol mode in force ("firmware", "deaf", ...).
  std::string ModeName() const;
  uint32_t CardBaud() const;
  Micros Now() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// "--key=value" options for every part of the card, given as key without the
// dashes ("seed") and value ("7"; empty for a bare flag); false when no part knows the key.
bool ParseCardOption(const std::string& key, const std::string& value, CardConfig& config);

}  // namespace cardsim
