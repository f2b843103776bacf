// What a protocol of the card sees: the bytes that reach the card arrive in OnByte,
// and the card's context lets it answer, keep time and change what the card runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cardsim/sim_types.h"

namespace cardsim {

struct CardState;
class Mode;

class CardContext {
public:
  virtual ~CardContext() = default;
  virtual Micros Now() const = 0;
  // Queues bytes to the host: they leave after the card's answer latency plus
  // `extraDelay`, one after another at the card's current rate.
  virtual void Send(const uint8_t* bytes, size_t n, Micros extraDelay = 0) = 0;
  void Send(const std::string& text, Micros extraDelay = 0) {
    Send(reinterpret_cast<const uint8_t*>(text.data()), text.size(), extraDelay);
  }
  // The rate the card's UART listens and sends at, from now on.
  virtual void SetBaud(uint32_t baud) = 0;
  virtual uint32_t Baud() const = 0;
  // Runs `fn` at Now() + delay (simulation time). A reset of the card cancels
  // every timer set before it.
  virtual void After(Micros delay, std::function<void()> fn) = 0;
  virtual CardState& State() = 0;
  // Replaces the current mode; bytes after the current one go to the new mode.
  // The mode left stays alive until the card's next reset, so the call that
  // left it may finish and its timers may still run.
  virtual void EnterMode(std::unique_ptr<Mode> mode) = 0;
  // Back to the running firmware's command parser.
  virtual void EnterFirmware() = 0;
  // The microcontroller's boot ROM, at 9600 baud.
  virtual void EnterBootRom() = 0;
  // A note for the report (protocol events, errors the card saw).
  virtual void Log(const std::string& event) = 0;
};

class Mode {
public:
  virtual ~Mode() = default;
  virtual void OnByte(uint8_t byte) = 0;
  virtual const char* Name() const = 0;
};

}  // namespace cardsim
