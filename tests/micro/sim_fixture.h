// The in-process card with the port open and a MicroPgm on it.
#pragma once
#include "cardsim/card_state.h"
#include "link/lserie.h"
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"

struct SimCard {
  explicit SimCard(const cardsim::CardConfig& config = cardsim::CardConfig()) : world(config) {
    link.Open8N1("COM7", 115200);
  }
  ~SimCard() { link.Close(); }
  uint32_t Now() { return GetTick(); }
  const cardsim::CardState& State() { return world.Card().State(); }

  SimWorld world;
  LSerie link;
  MicroPgm pgm{&link};
};
