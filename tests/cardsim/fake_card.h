// A bare card context for driving one protocol mode of the simulated card directly.
#pragma once
#include <algorithm>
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
  void After(cardsim::Micros delay, std::function<void()> fn) override {
    timers.emplace_back(now + delay, std::move(fn));
  }
  cardsim::CardState& State() override { return state; }
  void EnterMode(std::unique_ptr<cardsim::Mode> m) override { mode = std::move(m); }
  void EnterFirmware() override { ++firmwareEntries; }
  void EnterBootRom() override {}
  void Log(const std::string& event) override { state.log.push_back(event); }

  // Lets the time of every timer set so far pass, as the card's event loop would.
  void RunTimers() {
    cardsim::Micros last = now;
    for (const Timer& t : timers) last = std::max(last, t.first);
    RunUntil(last);
  }
  // Lets the time pass up to `until`, running each timer when it is due.
  void RunUntil(cardsim::Micros until) {
    for (;;) {
      auto next = std::min_element(timers.begin(), timers.end(),
                                   [](const Timer& a, const Timer& b) { return a.first < b.first; });
      if (next == timers.end() || next->first > until) break;
      Timer t = std::move(*next);
      timers.erase(next);
      now = std::max(now, t.first);
      t.second();
    }
    now = std::max(now, until);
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
  using Timer = std::pair<cardsim::Micros, std::function<void()>>;
  std::vector<Timer> timers;
  std::unique_ptr<cardsim::Mode> mode;
  int firmwareEntries = 0;
};
