// The updater's ViperPgm on the in-process card, in a scratch directory.
#pragma once
#include <regex>
#include <string>
#include <vector>

#include "link/lserie.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"
#include "vxp/viper_pgm.h"

struct VxpRun {
  explicit VxpRun(const cardsim::CardConfig& config = cardsim::CardConfig()) : world(config) {
    port.Open8N1("COM7", 115200);
    port.SetTimeout(100);
  }
  cardsim::VxpStore& Store() { return world.Card().MutableState().vxp; }
  cardsim::VxpConfig& Config() { return world.Card().MutableState().config.vxp; }

  WorkDir dir;
  SimWorld world;
  CaptureConsole console;
  LSerie port;
  ViperPgm viper{&port};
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
