#include "cardsim/card.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "cardsim/deaf_mode.h"
#include "cardsim/report.h"

namespace cardsim {

namespace {

constexpr uint32_t kFirmwareBaud = 115200;
constexpr uint32_t kBootRomBaud = 9600;
constexpr size_t kHostQueueMax = 65536;  // what the host's driver buffers
constexpr size_t kLogMax = 10000;
constexpr uint8_t kBootLine = 1;
constexpr uint8_t kResetLine = 2;

enum class Micro { Firmware, BootProgram, Blank, BootRom, Reset };

const char* MicroName(Micro m) {
  switch (m) {
    case Micro::Firmware: return "firmware";
    case Micro::BootProgram: return "bootprogram";
    case Micro::Blank: return "blank";
    case Micro::BootRom: return "bootrom";
    case Micro::Reset: return "reset";
  }
  return "?";
}

// Equal contents, a byte beyond either image counting as erased.
bool SameFlash(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = i < a.size() ? a[i] : 0xFF;
    const uint8_t y = i < b.size() ? b[i] : 0xFF;
    if (x != y) return false;
  }
  return true;
}

struct Event {
  enum class Kind { ToCard, ToHost, Timer } kind;
  uint8_t byte = 0;
  uint32_t baud = 0;
  uint64_t generation = 0;
  std::function<void()> fn;
};

}  // namespace

class Card::Impl : public CardContext {
public:
  explicit Impl(const CardConfig& config) : faults_(config.wire) {
    state_.config = config;
    state_.firmware.kind = config.firmware.kind;
    state_.bootrom.programmed = config.start == MicroStart::Firmware || config.start == MicroStart::BootProgram;
    PowerOn();
  }

  // The card's side.
  Micros Now() const override { return now_; }
  void Send(const uint8_t* bytes, size_t n, Micros extraDelay) override;
  void SetBaud(uint32_t baud) override { baud_ = baud; }
  uint32_t Baud() const override { return baud_; }
  void After(Micros delay, std::function<void()> fn) override;
  CardState& State() override { return state_; }
  void EnterMode(std::unique_ptr<Mode> mode) override;
  void EnterFirmware() override;
  void EnterBootRom() override;
  void Log(const std::string& event) override;

  // The host's side.
  void HostWrite(Micros now, const uint8_t* bytes, size_t n, uint32_t hostBaud);
  size_t HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud);
  void SetHostBaud(Micros now, uint32_t hostBaud);
  Micros NextEventTime() const { return events_.empty() ? kNever : events_.begin()->first.first; }
  void Run(Micros now);
  int PartNumber(Micros now, uint8_t* partNumber);
  int WriteLatch(Micros now, uint8_t mask, uint8_t latch);

  CardState state_;
  WireFaults faults_;
  Micro micro_ = Micro::Blank;
  std::unique_ptr<Mode> mode_;
  // Modes left while one of their calls may still run; freed at the next reset.
  std::vector<std::unique_ptr<Mode>> retired_;
  std::map<std::pair<Micros, uint64_t>, Event> events_;
  uint64_t seq_ = 0;
  uint64_t generation_ = 0;  // a reset cancels the timers and output of the run before
  Micros now_ = 0;
  Micros hostTxFree_ = 0;
  Micros cardTxFree_ = 0;
  uint32_t baud_ = kFirmwareBaud;
  uint32_t hostBaud_ = kFirmwareBaud;
  std::deque<uint8_t> hostQueue_;
  bool bootRomRan_ = false;
  std::vector<uint8_t> flashBeforeBootRom_;

private:
  void PowerOn();
  void Schedule(Micros at, Event e);
  void Dispatch(Event& e);
  void HoldReset();
  void Restart();
  void StartFirmware();
  void SetMicro(Micro m, std::unique_ptr<Mode> mode);
  void NoteFault(const char* direction, uint64_t index, uint8_t sent, const ByteFate& fate);
};

void Card::Impl::NoteFault(const char* direction, uint64_t index, uint8_t sent, const ByteFate& fate) {
  const char* what = fate.dropped ? "dropped" : fate.duplicated ? "duplicated" : fate.byte != sent ? "corrupted" : nullptr;
  if (what) Log(std::string("wire: ") + what + " " + direction + " byte " + std::to_string(index));
}

void Card::Impl::PowerOn() {
  switch (state_.config.start) {
    case MicroStart::Firmware: StartFirmware(); break;
    case MicroStart::BootProgram: SetMicro(Micro::BootProgram, MakeBootProgramMode(*this)); break;
    case MicroStart::Blank: SetMicro(Micro::Blank, std::make_unique<DeafMode>()); break;
    case MicroStart::BootRom: EnterBootRom(); break;
  }
}

void Card::Impl::Schedule(Micros at, Event e) {
  events_.emplace(std::make_pair(at, seq_++), std::move(e));
}

void Card::Impl::Send(const uint8_t* bytes, size_t n, Micros extraDelay) {
  if (micro_ == Micro::Reset) return;
  const Micros byteTime = state_.config.wire.wireLimit ? ByteTime(baud_) : 0;
  Micros t = std::max(now_ + state_.config.wire.answerLatency + state_.config.wire.extraDelay + extraDelay,
                      cardTxFree_);
  for (size_t i = 0; i < n; ++i) {
    ++state_.link.cardBytes;
    const ByteFate fate = faults_.ToHost(bytes[i]);
    if (fate.silenced) {
      ++state_.link.lostToHost;
      continue;
    }
    NoteFault("to-host", faults_.ToHostCount(), bytes[i], fate);
    if (fate.dropped) {
      // Lost on the way: it took its wire time all the same.
      t += byteTime;
      ++state_.link.lostToHost;
      continue;
    }
    for (int copy = fate.duplicated ? 2 : 1; copy > 0; --copy) {
      t += byteTime;
      Event e{Event::Kind::ToHost, fate.byte, baud_, generation_, nullptr};
      Schedule(t, std::move(e));
    }
  }
  cardTxFree_ = t;
}

void Card::Impl::After(Micros delay, std::function<void()> fn) {
  Event e{Event::Kind::Timer, 0, 0, generation_, std::move(fn)};
  Schedule(now_ + delay, std::move(e));
}

void Card::Impl::EnterMode(std::unique_ptr<Mode> mode) {
  if (!mode) {
    Log("no mode to enter: the card goes deaf");
    mode = std::make_unique<DeafMode>();
  }
  if (mode_) retired_.push_back(std::move(mode_));
  mode_ = std::move(mode);
}

void Card::Impl::SetMicro(Micro m, std::unique_ptr<Mode> mode) {
  micro_ = m;
  EnterMode(std::move(mode));
}

void Card::Impl::EnterFirmware() { SetMicro(Micro::Firmware, MakeFirmwareMode(*this)); }

void Card::Impl::EnterBootRom() {
  bootRomRan_ = true;
  flashBeforeBootRom_ = state_.bootrom.flash;
  baud_ = kBootRomBaud;
  Log("boot ROM");
  SetMicro(Micro::BootRom, MakeBootRomMode(*this));
}

void Card::Impl::StartFirmware() {
  // A boot ROM session that rewrote the flash leaves the firmware just written.
  if (bootRomRan_ && !SameFlash(state_.bootrom.flash, flashBeforeBootRom_)) {
    state_.firmware.kind = FirmwareKind::Current;
  }
  bootRomRan_ = false;
  baud_ = kFirmwareBaud;
  Log(std::string("firmware starts (") + FirmwareKindName(state_.firmware.kind) + ")");
  EnterFirmware();
}

void Card::Impl::Log(const std::string& event) {
  if (state_.log.size() > kLogMax) return;
  if (state_.log.size() == kLogMax) {
    state_.log.push_back("log full");
    return;
  }
  state_.log.push_back(std::to_string(now_ / 1000) + " ms: " + event);
}

void Card::Impl::Dispatch(Event& e) {
  switch (e.kind) {
    case Event::Kind::ToCard:
      if (micro_ == Micro::Reset || e.baud != baud_) {
        ++state_.link.lostToCard;
        return;
      }
      ++state_.link.heardBytes;
      mode_->OnByte(e.byte);
      return;
    case Event::Kind::ToHost:
      if (e.generation != generation_ || e.baud != hostBaud_ || hostQueue_.size() >= kHostQueueMax) {
        ++state_.link.lostToHost;
        return;
      }
      ++state_.link.deliveredToHost;
      hostQueue_.push_back(e.byte);
      return;
    case Event::Kind::Timer:
      if (e.generation == generation_ && e.fn) e.fn();
      return;
  }
}

void Card::Impl::Run(Micros now) {
  while (!events_.empty() && events_.begin()->first.first <= now) {
    auto node = events_.extract(events_.begin());
    now_ = std::max(now_, node.key().first);
    Dispatch(node.mapped());
  }
  now_ = std::max(now_, now);
}

void Card::Impl::HostWrite(Micros now, const uint8_t* bytes, size_t n, uint32_t hostBaud) {
  SetHostBaud(now, hostBaud);
  const Micros byteTime = state_.config.wire.wireLimit ? ByteTime(hostBaud) : 0;
  Micros t = std::max(now_, hostTxFree_);
  for (size_t i = 0; i < n; ++i) {
    ++state_.link.hostBytes;
    const ByteFate fate = faults_.ToCard(bytes[i]);
    NoteFault("to-card", faults_.ToCardCount(), bytes[i], fate);
    t += byteTime;
    if (fate.dropped) {
      ++state_.link.lostToCard;
      continue;
    }
    Schedule(t, Event{Event::Kind::ToCard, fate.byte, hostBaud, generation_, nullptr});
    if (fate.duplicated) {
      t += byteTime;
      Schedule(t, Event{Event::Kind::ToCard, fate.byte, hostBaud, generation_, nullptr});
    }
  }
  hostTxFree_ = t;
}

size_t Card::Impl::HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud) {
  SetHostBaud(now, hostBaud);
  size_t n = 0;
  while (n < max && !hostQueue_.empty()) {
    buffer[n++] = hostQueue_.front();
    hostQueue_.pop_front();
  }
  return n;
}

void Card::Impl::SetHostBaud(Micros now, uint32_t hostBaud) {
  Run(now);
  hostBaud_ = hostBaud;
}

int Card::Impl::PartNumber(Micros now, uint8_t* partNumber) {
  Run(now);
  if (state_.config.wire.bridgeFails || !partNumber) return 1;
  *partNumber = state_.config.wire.partNumber;
  return 0;
}

int Card::Impl::WriteLatch(Micros now, uint8_t mask, uint8_t latch) {
  Run(now);
  if (state_.config.wire.bridgeFails) {
    Log("latch write refused by the bridge");
    return 1;
  }
  state_.gpio.push_back(GpioEvent{now_, mask, latch});
  const uint8_t before = state_.latch;
  state_.latch = static_cast<uint8_t>((before & ~mask) | (latch & mask));
  const bool wasHeld = !(before & kResetLine);
  const bool held = !(state_.latch & kResetLine);
  if (held && !wasHeld) HoldReset();
  if (wasHeld && !held) Restart();
  return 0;
}

void Card::Impl::HoldReset() {
  ++generation_;
  cardTxFree_ = now_;
  Log("reset held");
  micro_ = Micro::Reset;
  mode_ = std::make_unique<DeafMode>();
  retired_.clear();
}

void Card::Impl::Restart() {
  ++generation_;
  const bool bootLow = !(state_.latch & kBootLine);
  const bool programmed = state_.bootrom.programmed;
  Log(bootLow ? "reset released, boot line low" : "reset released, boot line high");
  if (bootLow && !(programmed && state_.firmware.kind == FirmwareKind::IgnoresBootLine)) {
    EnterBootRom();
  } else if (programmed) {
    StartFirmware();
  } else {
    SetMicro(Micro::Blank, std::make_unique<DeafMode>());
  }
}

Card::Card(const CardConfig& config) : impl_(new Impl(config)) {}
Card::~Card() = default;

void Card::HostWrite(Micros now, const uint8_t* bytes, size_t n, uint32_t hostBaud) {
  impl_->HostWrite(now, bytes, n, hostBaud);
}
size_t Card::HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud) {
  return impl_->HostRead(now, buffer, max, hostBaud);
}
void Card::SetHostBaud(Micros now, uint32_t hostBaud) { impl_->SetHostBaud(now, hostBaud); }
size_t Card::HostPending() const { return impl_->hostQueue_.size(); }
Micros Card::NextEventTime() const { return impl_->NextEventTime(); }
void Card::AdvanceTo(Micros now) { impl_->Run(now); }
int Card::PartNumber(Micros now, uint8_t* partNumber) { return impl_->PartNumber(now, partNumber); }
int Card::WriteLatch(Micros now, uint8_t mask, uint8_t latch) { return impl_->WriteLatch(now, mask, latch); }
CardContext& Card::Context() { return *impl_; }
const CardState& Card::State() const { return impl_->state_; }
CardState& Card::MutableState() { return impl_->state_; }
std::string Card::Running() const { return MicroName(impl_->micro_); }
std::string Card::ModeName() const { return impl_->mode_ ? impl_->mode_->Name() : ""; }
uint32_t Card::CardBaud() const { return impl_->baud_; }
Micros Card::Now() const { return impl_->now_; }
std::string Card::ReportJson() const {
  return CardReportJson(impl_->state_, Running(), ModeName(), impl_->baud_);
}

}  // namespace cardsim
