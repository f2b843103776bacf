// The FPGA upload against any answer bytes: the block-size answer ("A", digits,
// "S") and the group verdicts that follow.
#include <string>

#include "fpga_edid/fpga_pgm.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string path = [] {
    std::string bitstream(100, '\x5a');
    return fuzz::ScratchFile(".bin", reinterpret_cast<const uint8_t*>(bitstream.data()), bitstream.size());
  }();
  fuzz::ReplayLink link(data + 1, size - 1, 1 + data[0] % 4);
  FpgaPgm fpga(&link.serie);
  (void)fpga.ProgramFpga(path.c_str());
  return 0;
}
