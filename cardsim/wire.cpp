#include "cardsim/wire.h"

namespace cardsim {

WireFaults::WireFaults(const WireConfig& config)
    : config_(config), state_(0x9E3779B97F4A7C15ull ^ config.seed) {
  if (state_ == 0) state_ = 1;
}

uint32_t WireFaults::Next() {
  // xorshift64*: the same seed gives the same faults on every run.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  return static_cast<uint32_t>((state_ * 0x2545F4914F6CDD1Dull) >> 32);
}

bool WireFaults::Chance(double rate) {
  if (rate <= 0) return false;
  return Next() < rate * 4294967296.0;
}

ByteFate WireFaults::Apply(const DirectionFaults& faults, uint64_t index, uint8_t byte) {
  ByteFate fate;
  fate.byte = byte;
  if (index == faults.dropAt || Chance(faults.dropRate)) {
    fate.dropped = true;
    return fate;
  }
  if (index == faults.corruptAt || Chance(faults.corruptRate)) {
    fate.byte = static_cast<uint8_t>(byte ^ (1u << (Next() % 8u)));
  }
  fate.duplicated = index == faults.duplicateAt;
  return fate;
}

ByteFate WireFaults::ToCard(uint8_t byte) { return Apply(config_.toCard, ++toCardCount_, byte); }

ByteFate WireFaults::ToHost(uint8_t byte) {
  if (toHostCount_ >= config_.silentAfter) {
    ByteFate fate;
    fate.dropped = true;
    fate.silenced = true;
    fate.byte = byte;
    return fate;
  }
  return Apply(config_.toHost, ++toHostCount_, byte);
}

}  // namespace cardsim
