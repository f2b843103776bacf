// Everything the simulated card is configured with and holds.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/bootrom_sim.h"
#include "cardsim/edid_sim.h"
#include "cardsim/firmware_sim.h"
#include "cardsim/fpga_sim.h"
#include "cardsim/gamma_sim.h"
#include "cardsim/script_sim.h"
#include "cardsim/sim_types.h"
#include "cardsim/vxp_sim.h"
#include "cardsim/wire.h"

namespace cardsim {

struct CardConfig {
  WireConfig wire;
  FirmwareConfig firmware;
  BootRomConfig bootrom;
  FpgaConfig fpga;
  EdidConfig edid;
  GammaConfig gamma;
  ScriptConfig script;
  VxpConfig vxp;
};

struct GpioEvent {
  Micros at;
  uint8_t mask;
  uint8_t latch;
};

struct CardState {
  CardConfig config;
  FirmwareStore firmware;
  BootRomStore bootrom;
  FpgaStore fpga;
  EdidStore edid;
  GammaStore gamma;
  ScriptStore script;
  VxpStore vxp;
  std::vector<GpioEvent> gpio;
  std::vector<std::string> log;
};

}  // namespace cardsim
