// The updater's port opened onto the in-process card, with console capture and a
// scratch directory for the upload files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/card_state.h"
#include "link/lserie.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

struct SimRig {
  explicit SimRig(const cardsim::CardConfig& config = cardsim::CardConfig()) : world(config) {
    opened = link.Open8N1("COM7", 115200) && link.SetTimeout(100);
  }
  const cardsim::CardState& Card() { return world.Card().State(); }
  uint32_t Now() { return world.Clock().Now(); }

  WorkDir dir;
  CaptureConsole console;
  SimWorld world;
  LSerie link;
  bool opened = false;
};

inline uint16_t Sum16(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  uint16_t s = 0;
  for (size_t i = from; i < to; ++i) s = static_cast<uint16_t>(s + bytes[i]);
  return s;
}

inline std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t to) {
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}
