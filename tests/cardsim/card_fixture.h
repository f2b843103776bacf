// Drives a Card directly: the host writes and reads at chosen times and rates.
#pragma once
#include <string>

#include "cardsim/card.h"

class CardDriver {
public:
  explicit CardDriver(const cardsim::CardConfig& config = cardsim::CardConfig()) : card(config) {}
  CardDriver(const cardsim::CardConfig& config, const cardsim::CardMemories& memories)
      : card(config, memories) {}

  void Write(const std::string& text, uint32_t baud = 115200) {
    card.HostWrite(now, reinterpret_cast<const uint8_t*>(text.data()), text.size(), baud);
  }
  // Everything that reached the host by now + `waitUs`.
  std::string Read(cardsim::Micros waitUs = cardsim::Ms(100), uint32_t baud = 115200) {
    now += waitUs;
    uint8_t buf[1024];
    const size_t n = card.HostRead(now, buf, sizeof buf, baud);
    return std::string(reinterpret_cast<char*>(buf), n);
  }
  std::string Ask(const std::string& text, uint32_t baud = 115200) {
    Write(text, baud);
    return Read(cardsim::Ms(100), baud);
  }
  void Wait(cardsim::Micros us) {
    now += us;
    card.AdvanceTo(now);
  }
  int Latch(uint8_t mask, uint8_t latch) { return card.WriteLatch(now, mask, latch); }
  // Holds reset for 250 ms with the boot line as given, then releases it.
  void ResetPulse(bool bootLow) {
    Latch(1, bootLow ? 0 : 1);
    Wait(cardsim::Ms(10));
    Latch(2, 0);
    Wait(cardsim::Ms(250));
    Latch(2, 2);
    Wait(cardsim::Ms(10));
  }

  cardsim::Card card;
  cardsim::Micros now = 0;
};
