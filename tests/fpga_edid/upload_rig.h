// The updater's port opened onto the in-process card, with console capture and a
// scratch directory for the upload files.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/capture_console.h"
#include "tests/support/sim_rig.h"
#include "tests/support/work_dir.h"

struct UploadRig : SimRig {
  using SimRig::SimRig;
  WorkDir dir;
  CaptureConsole console;
};

inline uint16_t Sum16(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  uint16_t s = 0;
  for (size_t i = from; i < to; ++i) s = static_cast<uint16_t>(s + bytes[i]);
  return s;
}

inline std::vector<uint8_t> Part(const std::vector<uint8_t>& v, size_t from, size_t to) {
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(to));
}
