// The program-wide objects, created in this order before the entry runs and
// destroyed in the reverse order.
#pragma once
#include "core/exit_status.h"
#include "fpga_edid/edid_pgm.h"
#include "fpga_edid/fpga_pgm.h"
#include "link/lserie.h"
#include "micro/micro_pgm.h"
#include "vxp/viper_pgm.h"

struct Program {
  LSerie serie;
  ViperPgm viper{&serie};
  EdidPgm edid{&serie};
  FpgaPgm fpga{&serie};
  MicroPgm micro{&serie};
};
