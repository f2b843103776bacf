// The gamma table reader: one line's scan and the whole table.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "micro/gamma_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size < kGammaPieceSize ? size : kGammaPieceSize - 1);
  int64_t values[3];
  ScanGammaLine(line.c_str(), values);
  auto file = fuzz::MemoryFile(data, size);
  std::vector<int16_t> table;
  int64_t lines = 0;
  if (ReadGammaTable(file.get(), table, lines) == GammaFileCheck::Ok) {
    if (table.size() != kGammaValues || lines != static_cast<int64_t>(kGammaLines)) __builtin_trap();
    for (int16_t v : table) {
      if (v < 0 || v > kGammaMaxValue) __builtin_trap();
    }
  }
  return 0;
}
