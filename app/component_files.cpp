#include "app/component_files.h"

#include "config/updater_ini.h"
#include "fpga_edid/edid_pgm.h"
#include "fpga_edid/fpga_pgm.h"
#include "micro/micro_pgm.h"
#include "vxp/vxp_image.h"

std::string JudgeComponentFile(uint8_t target, const char* path) {
  switch (target) {
    case kTargetMicro: return JudgeMicroImage(path);
    case kTargetDevice1:
    case kTargetDevice5: {
      const uint16_t device = target == kTargetDevice1 ? 1 : 5;
      const std::string image = JudgeVxpImage(device, path);
      return image.empty() ? JudgeIspDriver(device) : image;
    }
    case kTargetFpga: return JudgeBitstream(path);
    case kTargetEdid: return JudgeEdid(path);
    default: return std::string();
  }
}
