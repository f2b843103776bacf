// The updater's ViperPgm on the in-process card, in a scratch directory.
#pragma once
#include <regex>
#include <string>
#include <vector>

#include "tests/support/capture_console.h"
#include "tests/support/sim_rig.h"
#include "tests/support/work_dir.h"
#include "vxp/viper_pgm.h"

struct VxpRun : SimRig {
  using SimRig::SimRig;
  cardsim::VxpStore& Store() { return MutableCard().vxp; }
  cardsim::VxpConfig& Config() { return MutableCard().config.vxp; }

  WorkDir dir;
  CaptureConsole console;
  ViperPgm viper{&link};
};

// The console text with its thinned progress lines and elapsed times taken out.
inline std::string WithoutProgress(const std::string& out) {
  static const std::regex progress("\rJob at [0-9]+\\.[0-9]{2} %( --- Mismatch Total [0-9]+)?");
  static const std::regex times("[0-9]+ minutes [0-9]+ seconds");
  return std::regex_replace(std::regex_replace(out, progress, ""), times, "T");
}

inline size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}
