// Versioning::Parse on any text, and Compare of what it read.
#include <string>

#include "config/versioning.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t half = size / 2;
  const std::string left(reinterpret_cast<const char*>(data), half);
  const std::string right(reinterpret_cast<const char*>(data) + half, size - half);
  Versioning a, b;
  const bool okA = a.Parse(left.c_str());
  const bool okB = b.Parse(right.c_str());
  const int ab = Compare(&a, &b);
  const int ba = Compare(&b, &a);
  if (ab < -1 || ab > 1 || ab != -ba) __builtin_trap();
  if (Compare(&a, &a) != 0) __builtin_trap();
  (void)okA;
  (void)okB;
  return 0;
}
