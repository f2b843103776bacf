// The micro's programmer on the in-process card, or on the scripted port for exact
// byte timings.
#pragma once
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/scripted_port.h"
#include "tests/support/sim_rig.h"

struct SimCard : SimRig {
  using SimRig::SimRig;
  MicroPgm pgm{&link};
};

struct ScriptedMicro : ScriptedLink {
  using ScriptedLink::ScriptedLink;
  MicroPgm pgm{&link};
};
