// Progress lines thinned to about 5000 per pass.
#pragma once
#include <cstdint>

class PassProgress {
public:
  explicit PassProgress(uint32_t passLength) : step_(passLength / 5000u) {}
  // True (and counted) when the block at `offset` is due a line.
  bool Due(uint32_t offset);

private:
  uint32_t step_;
  uint32_t counter_ = 0;
};

// numerator / denominator in single precision, times 100.
double Percent(uint32_t numerator, uint32_t denominator);
