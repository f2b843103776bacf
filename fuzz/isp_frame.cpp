// The ISP frame codec: decoding any frame body stays in its buffer, and what is
// encoded decodes to itself.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vxp/viper_pgm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const int count = static_cast<int>(size);
  std::vector<uint8_t> decoded(size + 1);
  const int n = DecodeISPFrame(decoded.data(), data, count);
  if (n < 0 || n > count) __builtin_trap();
  std::vector<uint8_t> frame(2 * size + 4);
  const int m = EncodeISPFrame(frame.data(), data, count);
  if (m > static_cast<int>(frame.size()) - 1) __builtin_trap();
  std::vector<uint8_t> back(size + 1);
  // The body lies between "=G" and the CR.
  const int k = DecodeISPFrame(back.data(), frame.data() + 2, m - 3);
  if (k != count) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    if (back[static_cast<size_t>(i)] != data[i]) __builtin_trap();
  }
  if (size >= 2 * ViperPgm::kMaxWords) {
    uint16_t words[ViperPgm::kMaxWords];
    for (int i = 0; i < ViperPgm::kMaxWords; ++i)
      words[i] = static_cast<uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (IspWordCount(words) <= ViperPgm::kMaxWords) (void)CheckISPChecksum(words);
  }
  return 0;
}
