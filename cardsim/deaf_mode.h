// A mode that ignores every byte: what a card part does before it is modelled.
#pragma once
#include "cardsim/mode.h"

namespace cardsim {
class DeafMode : public Mode {
public:
  void OnByte(uint8_t) override {}
  const char* Name() const override { return "deaf"; }
};
}  // namespace cardsim
