/*
 * Keeps a histogram with one counter per microsecond, so percentiles are exact to the microsecond
 * without storing each wait.
 */
#include "cardsim/turnarounds.h"

#include <cmath>
#include <cstdio>

namespace cardsim {

void Turnarounds::Add(Micros us) {
  // Pauses stay out of the mean and percentiles, and the limit keeps the histogram to 20000
  // counters.
  if (us >= kPauseUs) {
    ++pauses_;
    return;
  }
  if (counts_.size() <= us) counts_.resize(us + 1, 0);
  ++counts_[us];
  ++count_;
  sumUs_ += us;
}

Micros Turnarounds::PercentileUs(double fraction) const {
  if (count_ == 0) return 0;
  const double wanted = std::ceil(fraction * static_cast<double>(count_));
  // Ranks count from 1: of 5 waits, 0.5 asks for ceil(2.5), the third, and 0 for the first.
  const uint64_t rank = wanted < 1 ? 1 : static_cast<uint64_t>(wanted);
  uint64_t seen = 0;
  for (size_t us = 0; us < counts_.size(); ++us) {
    seen += counts_[us];
    if (seen >= rank) return us;
  }
  return counts_.size() - 1;
}

std::string Turnarounds::Json() const {
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.1f", MeanUs());
  return "{\"count\": " + std::to_string(count_) + ", \"meanUs\": " + mean +
         ", \"medianUs\": " + std::to_string(PercentileUs(0.5)) +
         ", \"p90Us\": " + std::to_string(PercentileUs(0.9)) +
         ", \"p99Us\": " + std::to_string(PercentileUs(0.99)) +
         ", \"maxUs\": " + std::to_string(PercentileUs(1.0)) + ", \"pauses\": " + std::to_string(pauses_) +
         "}";
}

}  // namespace cardsim
