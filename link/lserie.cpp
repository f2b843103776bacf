#include "link/lserie.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/console.h"
#include "core/deadline.h"
#include "core/delay.h"
#include "core/interrupt.h"
#include "core/text_format.h"
#include "core/tick.h"

namespace {
PortOpener& Opener() {
  static PortOpener opener;
  return opener;
}

// Never destroyed: ports closed by static destructors still unregister.
std::vector<LSerie*>& OpenSeries() {
  static auto* open = new std::vector<LSerie*>;
  return *open;
}

void FlushOpenPorts() {
  for (LSerie* serie : OpenSeries()) serie->FlushWrites();
}
}  // namespace

void SetPortOpener(PortOpener opener) { Opener() = std::move(opener); }

std::unique_ptr<PortBackend> OpenPort(const char* name) {
  if (Opener()) return Opener()(name);
  return OpenPlatformPort(name);
}

LSerie::LSerie() = default;

LSerie::~LSerie() {
  if (port_) Close();
  Unregister();
}

void LSerie::Register() {
  std::vector<LSerie*>& open = OpenSeries();
  if (std::find(open.begin(), open.end(), this) == open.end()) open.push_back(this);
  SetBeforeWait(FlushOpenPorts);
}

void LSerie::Unregister() {
  std::vector<LSerie*>& open = OpenSeries();
  open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

void LSerie::FlushWrites() {
  if (port_) port_->FlushWrites();
}

bool LSerie::Sent() {
  if (!port_ || Stopped()) return false;
  port_->FlushWrites();
  if (!port_->TakeWriteFailure()) return true;
  NoteFailure();
  return false;
}

int32_t LSerie::Send(uint32_t count, const void* bytes) {
  const int32_t n = Write(count, bytes, 1);
  if (n <= 0) return n;
  return Sent() ? n : -1;
}

bool LSerie::Open(const char* portName, int32_t baud, int32_t byteSize, int32_t parity, float stopBits) {
  if (!portName || baud < 1 || byteSize < 5 || byteSize > 9 || parity < 0 || parity > 2 || stopBits < 1.0f ||
      stopBits > 2.0f) {
    return false;
  }
  // The device path "\\.\<name>" and its terminator must fit in 28 bytes.
  if (std::strlen(portName) > kMaxPortName) return false;
  if (InterruptRequested()) return false;
  lost_ = false;
  lostReason_.clear();
  SetPortLost(false);
  port_ = OpenPort(portName);
  if (!port_) return false;
  Register();
  name_ = portName;
  SetTimeout(100);
  if (!port_->SetQueues(queueSize_, queueSize_)) return false;
  if (!port_->GetLine(line_)) return false;
  line_.byteSize = static_cast<uint8_t>(byteSize);
  if (stopBits == 1.0f) {
    line_.stopBits = StopBits::One;
  } else if (stopBits == 1.5f) {
    line_.stopBits = StopBits::OneFive;
  } else if (stopBits == 2.0f) {
    line_.stopBits = StopBits::Two;
  }
  line_.parity = static_cast<uint8_t>(parity);
  line_.baud = static_cast<uint32_t>(baud);
  return port_->SetLine(line_);
}

bool LSerie::Open8N1(const char* portName, int32_t baud) { return Open(portName, baud, 8, 0, 1.0f); }

bool LSerie::Stopped() const { return lost_ || InterruptRequested(); }

void LSerie::NoteFailure() {
  if (lost_ || !port_ || !port_->Gone()) return;
  lost_ = true;
  lostReason_ = port_->GoneReason();
  SetPortLost(true);
}

void LSerie::WaitOutRead(uint32_t start) {
  constexpr uint32_t kSliceMs = 50;
  SleepUntil(Deadline::Since(start, timeouts_.readConstant), kSliceMs, [this] { return Stopped(); });
}

bool LSerie::SetTimeout(uint32_t ms) {
  if (!port_ || Stopped()) return false;
  timeouts_ = PortTimeouts{0, 0, ms, 0, ms};
  if (port_->SetTimeouts(timeouts_)) return true;
  NoteFailure();
  return false;
}

bool LSerie::SetBaudRate(uint32_t baud) {
  if (baud == 0 || !port_ || Stopped()) return false;
  LineSettings line;
  if (!port_->GetLine(line)) {
    NoteFailure();
    return false;
  }
  line.baud = baud;
  if (!port_->SetLine(line)) {
    NoteFailure();
    return false;
  }
  line_ = line;
  return true;
}

int32_t LSerie::Write(uint32_t count, const void* bytes, uint8_t all) {
  if (!bytes) return 0;
  if (!port_ || Stopped()) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  uint32_t written = 0;
  int stalled = 0;
  for (;;) {
    const int32_t n = port_->WriteSome(p + written, count - written);
    if (n < 0) {
      NoteFailure();
      return -1;
    }
    bytesWritten_ += static_cast<uint64_t>(n);
    if (Stopped()) return -1;
    written += static_cast<uint32_t>(n);
    if (!all || written >= count) return static_cast<int32_t>(written);
    // A line that takes nothing, call after call, would hold the program for ever.
    stalled = n == 0 ? stalled + 1 : 0;
    if (stalled >= kMaxStalledWrites) return -1;
  }
}

void LSerie::ExpectAnswer(uint32_t bytes) {
  if (port_ && !Stopped()) port_->ExpectAnswer(bytes);
}

int32_t LSerie::Read(uint32_t count, void* buffer, uint8_t all) {
  if (count == 0 || !buffer) return 0;
  if (!port_ || Stopped()) return -1;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t received = 0;
  for (;;) {
    const uint32_t start = GetTick();
    const int32_t n = ReadSome(p + received, count - received, start);
    if (n < 0) {
      NoteFailure();
      WaitOutRead(start);
      NoteHeard(0, start);
      return -1;
    }
    NoteHeard(n, start);
    if (Stopped()) return -1;
    received += static_cast<uint32_t>(n);
    if (!all || received >= count) return static_cast<int32_t>(received);
  }
}

void LSerie::WatchSilence() {
  ClearSilenceNote();
  watching_ = true;
  fellSilent_ = false;
  heardInWatch_ = false;
  silentMs_ = 0;
  SetCardSilent(false);
}

void LSerie::EndSilenceWatch() {
  ClearSilenceNote();
  watching_ = false;
  SetCardSilent(false);
}

void LSerie::NoteHeard(int32_t received, uint32_t start) {
  if (!watching_) return;
  if (received > 0) {
    ClearSilenceNote();
    silentMs_ = 0;
    heardInWatch_ = true;
    return;
  }
  silentMs_ += GetTick() - start;
  if (silentMs_ >= kSilenceLimitMs && !fellSilent_) {
    ClearSilenceNote();
    fellSilent_ = true;
    SetCardSilent(true);
  }
  if (!fellSilent_) ShowSilenceLeft();
}

void LSerie::ShowSilenceLeft() {
  if (silentMs_ <= kCountdownFromMs || !ConsoleIsTerminal(true)) return;
  const uint32_t seconds = (kSilenceLimitMs - silentMs_ + 999) / 1000;
  if (seconds == silenceShown_) return;
  silenceShown_ = seconds;
  ShowCountdown(Formatted("Waiting for the card's answer: %u s", static_cast<unsigned>(seconds)).c_str());
}

void LSerie::ClearSilenceNote() {
  if (silenceShown_ == 0) return;
  silenceShown_ = 0;
  ClearCountdown();
}

// Console text held for its pace must not wait out a read: a read that could outlast
// the pace waits only until the text is due, writes it out, then waits the rest of
// its time-out. `start` is the tick the read began at.
int32_t LSerie::ReadSome(uint8_t* buffer, uint32_t n, uint32_t start) {
  unsigned due = ConsoleHeldDueIn(start);
  if (due == 0) {
    ConsoleFlush();
    due = kNothingHeld;
  }
  const uint32_t total = timeouts_.readMultiplier * n + timeouts_.readConstant;
  const bool noWait = timeouts_.readInterval == 0xFFFFFFFFu && total == 0;
  if (due == kNothingHeld || noWait || due >= total) return port_->ReadSome(buffer, n);
  PortTimeouts part = timeouts_;
  part.readMultiplier = 0;
  part.readConstant = due;
  int32_t got = port_->SetTimeouts(part) ? port_->ReadSome(buffer, n) : -1;
  if (got >= 0 && static_cast<uint32_t>(got) < n && !Stopped()) {
    ConsoleFlush();
    // Bytes that came while the text was written still count, even when writing it
    // took the rest of the time-out: then the second part only takes what is there.
    part.readConstant = Deadline::Since(start, total).Left();
    if (part.readConstant == 0) part.readInterval = 0xFFFFFFFFu;
    if (port_->SetTimeouts(part)) {
      const int32_t more = port_->ReadSome(buffer + got, n - static_cast<uint32_t>(got));
      got = more < 0 ? -1 : got + more;
    }
  }
  if (!port_->SetTimeouts(timeouts_)) got = -1;
  return got;
}

bool LSerie::SetRts(uint8_t on) {
  if (!port_ || Stopped()) return false;
  if (port_->SetRts(on != 0)) return true;
  NoteFailure();
  return false;
}

bool LSerie::SetDtr(uint8_t on) {
  if (!port_ || Stopped()) return false;
  if (port_->SetDtr(on != 0)) return true;
  NoteFailure();
  return false;
}

// The lost state and its reason stay readable after Close, for the closing message.
void LSerie::Close() {
  EndSilenceWatch();
  Unregister();
  port_.reset();
  SetPortLost(false);
}

uint32_t LSerie::LastError() { return port_ ? port_->LastError() : 0; }
