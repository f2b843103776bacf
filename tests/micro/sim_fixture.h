// The in-process card with the port open and a MicroPgm on it.
#pragma once
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_rig.h"

struct SimCard : SimRig {
  using SimRig::SimRig;
  MicroPgm pgm{&link};
};
