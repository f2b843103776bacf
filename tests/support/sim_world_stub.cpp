// Placeholder until the in-process card lands; its owner replaces this file.
#include "tests/support/sim_world.h"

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
    : clock_(tickBase), card_(new cardsim::Card(config)), portName_(std::move(portName)) {
  clock_.AttachCard(card_.get());
  previousTicks_ = SetTickSource(&clock_);
}
SimWorld::~SimWorld() { SetTickSource(previousTicks_); }
