// Placeholders until the FPGA and EDID transfers land.
#include "fpga_edid/edid_pgm.h"
#include "fpga_edid/fpga_pgm.h"
#include "link/console.h"

bool FpgaPgm::ProgramFpga(const char*) {
  (void)link_;
  ConsoleWrite("\nThe FPGA upload is not available in this build.");
  return false;
}
int FpgaPgm::SendBlock(uint16_t, const uint8_t*) { return 0; }
bool EdidPgm::ProgramEdid(const char*) {
  (void)link_;
  (void)receive_;
  ConsoleWrite("\nThe EDID upload is not available in this build.");
  return false;
}
