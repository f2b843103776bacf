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
#include "cardsim/power.h"
#include "cardsim/script_sim.h"
#include "cardsim/sim_types.h"
#include "cardsim/turnarounds.h"
#include "cardsim/vxp_sim.h"
#include "cardsim/wire.h"

namespace cardsim {

// What the microcontroller runs at power-on.
enum class MicroStart : uint8_t { Firmware, BootProgram, Blank, BootRom };

struct CardConfig {
  WireConfig wire;
  FirmwareConfig firmware;
  BootRomConfig bootrom;
  FpgaConfig fpga;
  EdidConfig edid;
  GammaConfig gamma;
  ScriptConfig script;
  VxpConfig vxp;
  PowerConfig power;
  MicroStart start = MicroStart::Firmware;
};

struct GpioEvent {
  Micros at;
  uint8_t mask;
  uint8_t latch;
};

// Counts of what crossed the link.
struct LinkCounts {
  uint64_t hostBytes = 0;   // the host wrote
  uint64_t heardBytes = 0;  // reached the card's program
  uint64_t lostToCard = 0;  // wrong rate, card in reset, or dropped on the wire
  uint64_t cardBytes = 0;   // the card sent
  uint64_t deliveredToHost = 0;
  uint64_t lostToHost = 0;  // wrong rate, dropped, or the host's queue full
  Turnarounds turnarounds;
};

// One answer as the card sent it, before the wire's faults.
struct SentAnswer {
  uint64_t firstByte = 0;  // its first byte's number among the card's bytes, from 1
  std::string bytes;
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
  LinkCounts link;
  std::vector<SentAnswer> answers;  // the first ones, up to a limit
  uint8_t latch = 3;                // the bridge's GPIO lines as they stand
  bool powered = true;
  bool portLost = false;  // the host's port has gone away
  uint64_t powerCuts = 0;
};

}  // namespace cardsim
