#include "app/component_files.h"

#include "config/updater_ini.h"
#include "fpga_edid/edid_pgm.h"
#include "fpga_edid/fpga_pgm.h"
#include "micro/micro_pgm.h"
#include "vxp/vxp_image.h"

namespace {

void Add(std::vector<FileFinding>& out, const std::string& printed) {
  if (!printed.empty()) out.push_back({printed, OneLine(printed)});
}

}  // namespace

std::string OneLine(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

std::vector<FileFinding> ComponentFileFindings(uint8_t target, const char* path) {
  std::vector<FileFinding> out;
  switch (target) {
    case kTargetMicro: {
      const std::string image = JudgeMicroImage(path);
      // The kernels are named one by one.
      if (image != kKernelsMissingText) Add(out, image);
      for (const char* kernel : kBootKernelNames) {
        const std::string problem = JudgeBootKernel(kernel);
        if (!problem.empty()) out.push_back({kKernelsMissingText, problem});
      }
      break;
    }
    case kTargetDevice1:
    case kTargetDevice5: {
      const uint16_t device = target == kTargetDevice1 ? 1 : 5;
      Add(out, JudgeVxpImage(device, path));
      Add(out, JudgeIspDriver(device));
      break;
    }
    case kTargetFpga: Add(out, JudgeBitstream(path)); break;
    case kTargetEdid: Add(out, JudgeEdid(path)); break;
    default: break;
  }
  return out;
}

std::string JudgeComponentFile(uint8_t target, const char* path) {
  const std::vector<FileFinding> findings = ComponentFileFindings(target, path);
  return findings.empty() ? std::string() : findings.front().printed;
}
