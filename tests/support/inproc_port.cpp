#include "tests/support/inproc_port.h"

#include <cstring>

#include "link/write_behind_port.h"
#include "tests/support/sim_world.h"

namespace {

class InprocPort : public PortBackend {
public:
  explicit InprocPort(std::shared_ptr<SimLink> link) : link_(std::move(link)) {
    ++link_->portsOpen;
    line_.baud = link_->world->HostBaud();
  }
  ~InprocPort() override { --link_->portsOpen; }

  bool SetTimeouts(const PortTimeouts& t) override {
    if (!World()) return false;
    timeouts_ = t;
    return true;
  }
  bool SetQueues(uint32_t, uint32_t) override { return World() != nullptr; }
  bool GetLine(LineSettings& line) override {
    if (!World()) return false;
    line = line_;
    return true;
  }
  bool SetLine(const LineSettings& line) override {
    SimWorld* w = World();
    // The card's UART speaks 8 data bits at most.
    if (!w || line.baud == 0 || line.byteSize < 5 || line.byteSize > 8) return false;
    line_ = line;
    w->SetHostBaud(line.baud);
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    SimWorld* w = World();
    if (!w) return -1;
    if (link_->hostBytes >= link_->failWritesFrom) {
      writeFailed_ = true;
      return -1;
    }
    if (link_->hostBytes + n > link_->failWritesFrom)
      n = static_cast<uint32_t>(link_->failWritesFrom - link_->hostBytes);
    w->Card().HostWrite(w->Clock().NowUs(), bytes, n, line_.baud);
    link_->hostBytes += n;
    if (link_->afterWrite) link_->afterWrite(link_->hostBytes);
    return static_cast<int32_t>(n);
  }
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override;
  bool SetRts(bool) override { return World() != nullptr; }
  bool SetDtr(bool) override { return World() != nullptr; }
  int BridgeWriteLatch(uint8_t mask, uint8_t latch) override {
    SimWorld* w = World();
    return w ? w->Card().WriteLatch(w->Clock().NowUs(), mask, latch) : 1;
  }
  int BridgePartNumber(uint8_t* partNumber) override {
    SimWorld* w = World();
    return w ? w->Card().PartNumber(w->Clock().NowUs(), partNumber) : 1;
  }
  // ERROR_GEN_FAILURE for a failed write, ERROR_INVALID_HANDLE for a port that is gone.
  uint32_t LastError() override { return !World() ? 6 : writeFailed_ ? 31 : 0; }
  bool Gone() override { return link_->lost || (link_->world && link_->world->Card().PortLost()); }
  std::string GoneReason() override { return "the port was removed"; }

private:
  // Null once the world is gone or the port has been lost (the cable pulled, by the
  // test or by the card at a chosen byte): from then on every call fails at once.
  SimWorld* World() { return Gone() ? nullptr : link_->world; }

  std::shared_ptr<SimLink> link_;
  bool writeFailed_ = false;
  PortTimeouts timeouts_;
  LineSettings line_;
};

int32_t InprocPort::ReadSome(uint8_t* buffer, uint32_t n) {
  SimWorld* w = World();
  if (!w) return -1;
  cardsim::Card& card = w->Card();
  VirtualClock& clock = w->Clock();
  const uint32_t ms = timeouts_.readConstant ? timeouts_.readConstant : SimWorld::kUnlimitedReadCapMs;
  const cardsim::Micros deadline = clock.NowUs() + cardsim::Ms(ms);
  uint32_t got = 0;
  for (;;) {
    got += static_cast<uint32_t>(card.HostRead(clock.NowUs(), buffer + got, n - got, line_.baud));
    if (card.PortLost()) return got ? static_cast<int32_t>(got) : -1;
    if (got >= n || clock.NowUs() >= deadline) return static_cast<int32_t>(got);
    const cardsim::Micros next = card.NextEventTime();
    clock.AdvanceTo(next < deadline ? next : deadline);
  }
}

}  // namespace

std::unique_ptr<PortBackend> OpenInprocPort(const std::shared_ptr<SimLink>& link, const char* name) {
  SimWorld* w = link->world;
  if (!w || link->lost || w->Card().PortLost() || !name || w->PortName() != name || link->portsOpen > 0) {
    return nullptr;
  }
  w->CountOpen();
  if (link->writeBehind) return std::make_unique<WriteBehindPort>(std::make_unique<InprocPort>(link));
  return std::make_unique<InprocPort>(link);
}
