// The host's turnaround: from taking the last byte of an answer to sending its next
// bytes. Waits of 20 ms or more are the protocol's pauses and read time-outs, kept
// apart so that they do not hide the host's own cost.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/sim_types.h"

namespace cardsim {

class Turnarounds {
public:
  static constexpr Micros kPauseUs = 20000;

  void Add(Micros us);
  uint64_t Count() const { return count_; }
  uint64_t Pauses() const { return pauses_; }
  double MeanUs() const { return count_ ? static_cast<double>(sumUs_) / static_cast<double>(count_) : 0; }
  // The smallest turnaround that `fraction` of them do not exceed; 0 when there is none.
  Micros PercentileUs(double fraction) const;
  std::string Json() const;

private:
  std::vector<uint64_t> counts_;  // by whole microseconds
  uint64_t count_ = 0;
  uint64_t sumUs_ = 0;
  uint64_t pauses_ = 0;
};

}  // namespace cardsim
