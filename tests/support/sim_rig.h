// The updater's port opened onto the in-process card: the set-up a protocol room's
// tests start from. The room's fixture adds its programmer (and a scratch folder or
// console capture where its tests need them).
#pragma once
#include <cstdint>

#include "cardsim/card_state.h"
#include "link/lserie.h"
#include "tests/support/sim_world.h"

struct SimRig {
  explicit SimRig(const cardsim::CardConfig& config = cardsim::CardConfig(), uint32_t baud = 115200)
      : world(config) {
    opened = link.Open8N1("COM7", static_cast<int32_t>(baud)) && link.SetTimeout(100);
  }
  SimRig(const SimRig&) = delete;
  SimRig& operator=(const SimRig&) = delete;

  const cardsim::CardState& Card() { return world.Card().State(); }
  cardsim::CardState& MutableCard() { return world.Card().MutableState(); }
  uint32_t Now() { return world.Clock().Now(); }

  SimWorld world;
  LSerie link;
  bool opened = false;
};
