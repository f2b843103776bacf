// The simulated card in-process: a virtual clock as the program's tick source and
// the card behind the port layer, so the updater's code runs unchanged and a run
// full of long waits takes milliseconds.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cardsim/card.h"
#include "core/tick.h"
#include "tests/support/guards.h"

class VirtualClock : public TickSource {
public:
  explicit VirtualClock(uint32_t tickBase = 0) : base_(tickBase) {}
  uint32_t Now() override;
  void Sleep(uint32_t ms) override;
  cardsim::Micros NowUs() const { return now_; }
  // Moves the clock on, running the card up to the new time.
  void AdvanceTo(cardsim::Micros t);
  void AttachCard(cardsim::Card* card) { card_ = card; }
  uint64_t Sleeps() const { return sleeps_; }

private:
  uint32_t base_;
  cardsim::Micros now_ = 0;
  cardsim::Card* card_ = nullptr;
  uint64_t sleeps_ = 0;
};

struct SimLink;

class SimWorld {
public:
  // Installs the clock and a port opener that opens `portName` onto the card.
  explicit SimWorld(const cardsim::CardConfig& config = cardsim::CardConfig(), std::string portName = "COM7",
                    uint32_t tickBase = 0);
  // A card that powers up from what its memories held (the run before a power cut).
  SimWorld(const cardsim::CardConfig& config, const cardsim::CardMemories& memories,
           std::string portName = "COM7");
  ~SimWorld();  // restores the platform clock and port opener
  SimWorld(const SimWorld&) = delete;
  SimWorld& operator=(const SimWorld&) = delete;

  cardsim::Card& Card() { return *card_; }
  VirtualClock& Clock() { return clock_; }
  // The host side's current rate, as the port layer last set it.
  uint32_t HostBaud() const { return hostBaud_; }
  void SetHostBaud(uint32_t baud);
  uint32_t OpenCount() const { return opens_; }
  void CountOpen() { ++opens_; }
  const std::string& PortName() const { return portName_; }
  // Ports opened and not yet closed (a second open of the port fails, as on Windows).
  uint32_t PortsOpen() const;
  // The port goes away (every call on it fails, and it reports itself gone) or comes back.
  void LosePort(bool lost = true);
  // Called after each host write with the count of bytes the host has written so far.
  void AfterHostWrite(std::function<void(uint64_t hostBytes)> hook);
  // Every host write fails from this host byte on; the port stays (see SimLink).
  void FailHostWritesFrom(uint64_t hostByte);
  // Ports opened from now on hold writes back as the platforms' ports do.
  void HoldWritesBack(bool on = true);
  uint64_t HostBytesWritten() const;

  // An unlimited read time-out (0) stops after this much virtual time, so that a
  // read for bytes that never come cannot hang a test.
  static constexpr uint32_t kUnlimitedReadCapMs = 10 * 60 * 1000;

private:
  void Install();

  VirtualClock clock_;
  TickSourceGuard ticks_{&clock_};
  std::unique_ptr<cardsim::Card> card_;
  std::string portName_;
  uint32_t hostBaud_ = 115200;
  uint32_t opens_ = 0;
  std::shared_ptr<SimLink> link_;
};
