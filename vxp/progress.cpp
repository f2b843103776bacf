#include "vxp/progress.h"

bool PassProgress::Due(uint32_t offset) {
  if (step_ * counter_ >= offset) return false;
  ++counter_;
  return true;
}

double Percent(uint32_t numerator, uint32_t denominator) {
  const float figure = static_cast<float>(static_cast<double>(numerator) / denominator);
  return static_cast<double>(figure * 100.0f);
}
