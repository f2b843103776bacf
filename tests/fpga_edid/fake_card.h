// A bare card context for driving one protocol mode of the simulated card directly.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cardsim/card_state.h"
#include "cardsim/mode.h"

class FakeCard : public cardsim::CardContext {
public:
  cardsim::Micros Now() const override { return now; }
  void Send(const uint8_t* bytes, size_t n, cardsim::Micros extraDelay = 0) override {
    sent.append(reinterpret_cast<const char*>(bytes), n);
    if (extraDelay) delays.emplace_back(sent.size() - n, extraDelay);
  }
  using cardsim::CardContext::Send;
  void SetBaud(uint32_t b) override { baud = b; }
  uint32_t Baud() const override { return baud; }
  void After(cardsim::Micros, std::function<void()> fn) override { timers.push_back(std::move(fn)); }
  cardsim::CardState& State() override { return state; }
  void EnterMode(std::unique_ptr<cardsim::Mode> m) override { mode = std::move(m); }
  void EnterFirmware() override { ++firmwareEntries; }
  void EnterBootRom() override {}
  void Log(const std::string& event) override { state.log.push_back(event); }

  // Runs the timers that are due, as the card's event loop would.
  void RunTimers() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& fn : due) fn();
  }
  void Feed(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) mode->OnByte(b);
  }
  void Feed(uint8_t b) { mode->OnByte(b); }
  std::string TakeSent() {
    std::string s = std::move(sent);
    sent.clear();
    return s;
  }

  cardsim::Micros now = 0;
  uint32_t baud = 115200;
  cardsim::CardState state;
  std::string sent;
  std::vector<std::pair<size_t, cardsim::Micros>> delays;  // (offset in sent, extra delay)
  std::vector<std::function<void()>> timers;
  std::unique_ptr<cardsim::Mode> mode;
  int firmwareEntries = 0;
};
