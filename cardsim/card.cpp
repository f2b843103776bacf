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
constexpr size_t kAnswersMax = 100000;
constexpr uint8_t kBootLine = 1;
constexpr uint8_t kResetLine = 2;

enum class Micro { Firmware, BootProgram, Blank, BootRom, Reset, Off };

const char* MicroName(Micro m) {
  switch (m) {
    case Micro::Firmware: return "firmware";
    case Micro::BootProgram: return "bootprogram";
    case Micro::Blank: return "blank";
    case Micro::BootRom: return "bootrom";
    case Micro::Reset: return "reset";
    case Micro::Off: return "off";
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
  // Power events (cuts, power back, the port's loss) outlive resets.
  enum class Kind { ToCard, ToHost, Timer, Power } kind;
  uint8_t byte = 0;
  uint32_t baud = 0;
  uint64_t generation = 0;
  std::function<void()> fn;
};

}  // namespace

class Card::Impl : public CardContext {
public:
  Impl(const CardConfig& config, const CardMemories* memories) : faults_(config.wire) {
    state_.config = config;
    state_.firmware.kind = config.firmware.kind;
    state_.bootrom.programmed =
        config.start == MicroStart::Firmware || config.start == MicroStart::BootProgram;
    if (memories) Restore(*memories);
    ArmTimedPower();
    StartUp();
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
  bool ToHostDueBy(Micros until) const;
  void Run(Micros now);
  int PartNumber(Micros now, uint8_t* partNumber);
  int WriteLatch(Micros now, uint8_t mask, uint8_t latch);
  void CutPower();
  void RestorePower();
  void LosePort();
  CardMemories Memories() const;

  CardState state_;
  std::function<void()> onPowerCut_;
  WireFaults faults_;
  Micro micro_ = Micro::Blank;
  std::unique_ptr<Mode> mode_;
  // Modes left while one of their calls may still run; freed at the next reset.
  std::vector<std::unique_ptr<Mode>> retired_;
  std::map<std::pair<Micros, uint64_t>, Event> events_;
  uint64_t seq_ = 0;
  uint64_t generation_ = 0;  // a reset cancels the timers and output of the run before
  Micros now_ = 0;
  Micros answerTaken_ = kNever;  // when the host last took bytes it has not answered
  WireRun hostTx_;
  WireRun cardTx_;
  uint32_t baud_ = kFirmwareBaud;
  uint32_t hostBaud_ = kFirmwareBaud;
  std::deque<uint8_t> hostQueue_;
  bool bootRomRan_ = false;
  std::vector<uint8_t> flashBeforeBootRom_;

private:
  void StartUp();
  void Restore(const CardMemories& m);
  void ArmTimedPower();
  void SchedulePower(Micros at, std::function<void()> fn);
  void PowerAtByte(Micros at, bool loss, bool cut);
  void Schedule(Micros at, Event e);
  void Dispatch(Event& e);
  void HoldReset();
  void Restart();
  void StartFirmware();
  void SetMicro(Micro m, std::unique_ptr<Mode> mode);
  void NoteFault(const char* direction, uint64_t index, uint8_t sent, const ByteFate& fate);
};

void Card::Impl::NoteFault(const char* direction, uint64_t index, uint8_t sent, const ByteFate& fate) {
  const char* what = fate.dropped        ? "dropped"
                     : fate.duplicated   ? "duplicated"
                     : fate.byte != sent ? "corrupted"
                                         : nullptr;
  if (what) Log(std::string("wire: ") + what + " " + direction + " byte " + std::to_string(index));
}

void Card::Impl::StartUp() {
  switch (state_.config.start) {
    case MicroStart::Firmware: StartFirmware(); break;
    case MicroStart::BootProgram: SetMicro(Micro::BootProgram, MakeBootProgramMode(*this)); break;
    case MicroStart::Blank: SetMicro(Micro::Blank, std::make_unique<DeafMode>()); break;
    case MicroStart::BootRom: EnterBootRom(); break;
  }
}

void Card::Impl::Restore(const CardMemories& m) {
  state_.bootrom.flash = m.microFlash;
  state_.bootrom.programmed = m.microProgrammed;
  state_.firmware.kind = m.firmwareKind;
  state_.vxp.flash1 = m.vxpFlash1;
  state_.vxp.flash5 = m.vxpFlash5;
  state_.vxp.incomplete1 = m.vxpIncomplete1;
  state_.vxp.incomplete5 = m.vxpIncomplete5;
  state_.vxp.flashLoaded = m.vxpLoaded;
  state_.fpga.bitstream = m.fpgaBitstream;
  state_.fpga.complete = m.fpgaComplete;
  state_.fpga.incomplete = m.fpgaIncomplete;
  state_.edid.edid = m.edid;
  state_.edid.incomplete = m.edidIncomplete;
  state_.gamma.values = m.gamma;
  // What the microcontroller runs follows from its flash, unless the card is held in boot mode.
  if (state_.config.start != MicroStart::BootRom) {
    state_.config.start = m.microProgrammed ? MicroStart::Firmware : MicroStart::Blank;
  }
}

CardMemories Card::Impl::Memories() const {
  CardMemories m;
  m.microFlash = state_.bootrom.flash;
  // A session cut short leaves no image, whatever the flag said before the erase.
  m.microProgrammed = state_.bootrom.programmed && !state_.bootrom.writing;
  m.firmwareKind = state_.firmware.kind;
  m.vxpFlash1 = state_.vxp.flash1;
  m.vxpFlash5 = state_.vxp.flash5;
  m.vxpIncomplete1 = state_.vxp.incomplete1;
  m.vxpIncomplete5 = state_.vxp.incomplete5;
  m.vxpLoaded = state_.vxp.flashLoaded;
  m.fpgaBitstream = state_.fpga.bitstream;
  m.fpgaComplete = state_.fpga.complete;
  m.fpgaIncomplete = state_.fpga.incomplete;
  m.edid = state_.edid.edid;
  m.edidIncomplete = state_.edid.incomplete;
  m.gamma = state_.gamma.values;
  return m;
}

void Card::Impl::SchedulePower(Micros at, std::function<void()> fn) {
  Schedule(at, Event{Event::Kind::Power, 0, 0, 0, std::move(fn)});
}

void Card::Impl::ArmTimedPower() {
  const PowerConfig& p = state_.config.power;
  if (p.cutAt != kNever) SchedulePower(p.cutAt, [this] { CutPower(); });
  if (p.lossAt != kNever) SchedulePower(p.lossAt, [this] { LosePort(); });
}

void Card::Impl::CutPower() {
  if (!state_.powered) return;
  state_.powered = false;
  ++state_.powerCuts;
  ++generation_;  // timers and bytes on their way die with the power
  cardTx_.Clear(now_);
  Log("power cut");
  BootRomStore& rom = state_.bootrom;
  if (rom.writing) {
    rom.programmed = false;
    rom.writing = false;
    rom.whole = false;
  }
  VxpStore& vxp = state_.vxp;
  vxp.driverRunning = false;
  vxp.operation = 0;
  vxp.device = 0;
  vxp.pointer = 0;
  vxp.left = 0;
  micro_ = Micro::Off;
  mode_ = std::make_unique<DeafMode>();
  retired_.clear();
  if (state_.config.power.offFor != kNever) {
    SchedulePower(now_ + state_.config.power.offFor, [this] { RestorePower(); });
  }
  if (onPowerCut_) onPowerCut_();
}

void Card::Impl::RestorePower() {
  if (state_.powered) return;
  state_.powered = true;
  ++generation_;
  Log("power back");
  if (!(state_.latch & kResetLine)) {
    HoldReset();
    return;
  }
  Restart();
}

void Card::Impl::LosePort() {
  if (state_.portLost) return;
  state_.portLost = true;
  Log("port lost");
}

void Card::Impl::Schedule(Micros at, Event e) { events_.emplace(std::make_pair(at, seq_++), std::move(e)); }

void Card::Impl::Send(const uint8_t* bytes, size_t n, Micros extraDelay) {
  if (micro_ == Micro::Reset || micro_ == Micro::Off) return;
  if (n > 0 && state_.answers.size() < kAnswersMax) {
    state_.answers.push_back(SentAnswer{state_.link.cardBytes + 1, std::string(bytes, bytes + n)});
  }
  const PowerConfig& power = state_.config.power;
  const uint32_t wireBaud = state_.config.wire.wireLimit ? baud_ : 0;
  const Micros ready = now_ + state_.config.wire.answerLatency + state_.config.wire.extraDelay + extraDelay;
  Micros t = std::max(ready, cardTx_.Free());
  for (size_t i = 0; i < n; ++i) {
    const uint64_t index = ++state_.link.cardBytes;
    const ByteFate fate = faults_.ToHost(bytes[i]);
    if (fate.silenced) {
      ++state_.link.lostToHost;
    } else {
      NoteFault("to-host", faults_.ToHostCount(), bytes[i], fate);
      if (fate.dropped) {
        // Lost on the way: it took its wire time all the same.
        t = cardTx_.Next(ready, wireBaud);
        ++state_.link.lostToHost;
      } else {
        for (int copy = fate.duplicated ? 2 : 1; copy > 0; --copy) {
          t = cardTx_.Next(ready, wireBaud);
          Event e{Event::Kind::ToHost, fate.byte, baud_, generation_, nullptr};
          Schedule(t, std::move(e));
        }
      }
    }
    // A cut or loss at this byte comes right after it has reached the host.
    PowerAtByte(t, index == power.lossAtCardByte, index == power.cutAtCardByte);
  }
}

void Card::Impl::PowerAtByte(Micros at, bool loss, bool cut) {
  if (!loss && !cut) return;
  SchedulePower(at, [this, loss, cut] {
    if (loss) LosePort();
    if (cut) CutPower();
  });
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
      if (micro_ == Micro::Reset || micro_ == Micro::Off || e.baud != baud_) {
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
    case Event::Kind::Power:
      if (e.fn) e.fn();
      return;
  }
}

bool Card::Impl::ToHostDueBy(Micros until) const {
  for (auto it = events_.begin(); it != events_.end() && it->first.first <= until; ++it) {
    const Event& e = it->second;
    if (e.kind == Event::Kind::ToHost && e.generation == generation_) return true;
  }
  return false;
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
  if (n > 0 && answerTaken_ != kNever) {
    state_.link.turnarounds.Add(now_ - answerTaken_);
    answerTaken_ = kNever;
  }
  const uint32_t wireBaud = state_.config.wire.wireLimit ? hostBaud : 0;
  const Micros ready = now_;
  Micros t = std::max(ready, hostTx_.Free());
  const PowerConfig& power = state_.config.power;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t index = ++state_.link.hostBytes;
    const ByteFate fate = faults_.ToCard(bytes[i]);
    NoteFault("to-card", faults_.ToCardCount(), bytes[i], fate);
    t = hostTx_.Next(ready, wireBaud);
    if (fate.dropped) {
      ++state_.link.lostToCard;
    } else {
      Schedule(t, Event{Event::Kind::ToCard, fate.byte, hostBaud, generation_, nullptr});
      if (fate.duplicated) {
        t = hostTx_.Next(ready, wireBaud);
        Schedule(t, Event{Event::Kind::ToCard, fate.byte, hostBaud, generation_, nullptr});
      }
    }
    // Right after the card has heard it (or would have); the bytes behind it die with the power.
    PowerAtByte(t, index == power.lossAtHostByte, index == power.cutAtHostByte);
  }
}

size_t Card::Impl::HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud) {
  SetHostBaud(now, hostBaud);
  size_t n = 0;
  while (n < max && !hostQueue_.empty()) {
    buffer[n++] = hostQueue_.front();
    hostQueue_.pop_front();
  }
  if (n > 0) answerTaken_ = now_;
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
  // The bridge lives on the USB's power; an unpowered card does not see its lines.
  if (!state_.powered) return 0;
  const bool wasHeld = !(before & kResetLine);
  const bool held = !(state_.latch & kResetLine);
  if (held && !wasHeld) HoldReset();
  if (wasHeld && !held) Restart();
  return 0;
}

void Card::Impl::HoldReset() {
  ++generation_;
  cardTx_.Clear(now_);
  Log("reset held");
  // A reset ends a boot ROM session: what it wrote is an image only if it was whole.
  BootRomStore& rom = state_.bootrom;
  if (rom.writing) {
    rom.programmed = rom.whole;
    rom.writing = false;
  }
  micro_ = Micro::Reset;
  mode_ = std::make_unique<DeafMode>();
  retired_.clear();
}

void Card::Impl::Restart() {
  ++generation_;
  const bool bootLow = !(state_.latch & kBootLine);
  const bool programmed = state_.bootrom.programmed;
  Log(bootLow ? "reset released, boot line low" : "reset released, boot line high");
  // A firmware that ignores the boot line still honours the boot state it handed over to.
  const bool bootRequested = state_.firmware.bootRequested;
  state_.firmware.bootRequested = false;
  if (bootLow && (bootRequested || !(programmed && state_.firmware.kind == FirmwareKind::IgnoresBootLine))) {
    EnterBootRom();
  } else if (programmed) {
    StartFirmware();
  } else {
    SetMicro(Micro::Blank, std::make_unique<DeafMode>());
  }
}

Card::Card(const CardConfig& config) : impl_(new Impl(config, nullptr)) {}
Card::Card(const CardConfig& config, const CardMemories& memories) : impl_(new Impl(config, &memories)) {}
void Card::CutPower() { impl_->CutPower(); }
void Card::RestorePower() { impl_->RestorePower(); }
void Card::LosePort() { impl_->LosePort(); }
void Card::ReplaceWire(const WireConfig& wire) {
  impl_->state_.config.wire = wire;
  impl_->faults_ = WireFaults(wire);
}
bool Card::Powered() const { return impl_->state_.powered; }
bool Card::PortLost() const { return impl_->state_.portLost; }
CardMemories Card::Memories() const { return impl_->Memories(); }
void Card::OnPowerCut(std::function<void()> hook) { impl_->onPowerCut_ = std::move(hook); }
Card::~Card() = default;

void Card::HostWrite(Micros now, const uint8_t* bytes, size_t n, uint32_t hostBaud) {
  impl_->HostWrite(now, bytes, n, hostBaud);
}
size_t Card::HostRead(Micros now, uint8_t* buffer, size_t max, uint32_t hostBaud) {
  return impl_->HostRead(now, buffer, max, hostBaud);
}
void Card::SetHostBaud(Micros now, uint32_t hostBaud) { impl_->SetHostBaud(now, hostBaud); }
size_t Card::HostPending() const { return impl_->hostQueue_.size(); }
bool Card::ToHostDueBy(Micros until) const { return impl_->ToHostDueBy(until); }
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
