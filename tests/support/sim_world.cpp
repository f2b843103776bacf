#include "tests/support/sim_world.h"

#include "link/port_backend.h"
#include "tests/support/inproc_port.h"

uint32_t VirtualClock::Now() { return base_ + static_cast<uint32_t>(now_ / 1000u); }

void VirtualClock::Sleep(uint32_t ms) {
  ++sleeps_;
  AdvanceTo(now_ + cardsim::Ms(ms));
}

void VirtualClock::AdvanceTo(cardsim::Micros t) {
  if (t > now_) now_ = t;
  if (card_) card_->AdvanceTo(now_);
}

SimWorld::SimWorld(const cardsim::CardConfig& config, std::string portName, uint32_t tickBase)
    : clock_(tickBase),
      card_(new cardsim::Card(config)),
      portName_(std::move(portName)),
      link_(std::make_shared<SimLink>()) {
  Install();
}

SimWorld::SimWorld(const cardsim::CardConfig& config, const cardsim::CardMemories& memories,
                   std::string portName)
    : clock_(0),
      card_(new cardsim::Card(config, memories)),
      portName_(std::move(portName)),
      link_(std::make_shared<SimLink>()) {
  Install();
}

void SimWorld::Install() {
  link_->world = this;
  clock_.AttachCard(card_.get());
  std::shared_ptr<SimLink> link = link_;
  SetPortOpener([link](const char* name) { return OpenInprocPort(link, name); });
}

SimWorld::~SimWorld() {
  // A port that outlives the world fails every call from now on.
  link_->world = nullptr;
  SetPortOpener(PortOpener());
}

void SimWorld::SetHostBaud(uint32_t baud) {
  hostBaud_ = baud;
  card_->SetHostBaud(clock_.NowUs(), baud);
}

uint32_t SimWorld::PortsOpen() const { return link_->portsOpen; }

void SimWorld::LosePort(bool lost) { link_->lost = lost; }

void SimWorld::AfterHostWrite(std::function<void(uint64_t)> hook) { link_->afterWrite = std::move(hook); }

uint64_t SimWorld::HostBytesWritten() const { return link_->hostBytes; }

void SimWorld::FailHostWritesFrom(uint64_t hostByte) { link_->failWritesFrom = hostByte; }

void SimWorld::HoldWritesBack(bool on) { link_->writeBehind = on; }
