// The remote script's line reader: kind, command length and wait value of each piece.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "micro/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto file = fuzz::MemoryFile(data, size);
  char line[kScriptPieceSize];
  while (std::fgets(line, sizeof line, file.get())) {
    const ScriptLineKind kind = KindOfScriptLine(line);
    if (kind == ScriptLineKind::Command && CommandLength(line) > std::strlen(line)) __builtin_trap();
    if (kind == ScriptLineKind::Wait) {
      int64_t value = 0;
      // Long numbers saturate at 2^40; the caller refuses waits over an hour.
      constexpr int64_t kSaturated = INT64_C(1) << 40;
      if (ParseWaitValue(line + 1, &value) && (value > kSaturated || value < -kSaturated)) __builtin_trap();
    }
  }
  return 0;
}
