// The answer readers on any text, not only on what the picker lets through.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "micro/card_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* answer = text.c_str();
  int32_t cardVersion = 0;
  char a[kCardTextSize] = {}, b[kCardTextSize] = {}, c[kCardTextSize] = {};
  (void)ModelCodeOf(answer);
  (void)ParseDeversionAnswer(answer, &cardVersion, a);
  (void)ParseVersionAnswer(answer, a, b, c);
  (void)ParseFpgaAnswer(answer, a);
  if (std::strlen(a) >= kCardTextSize || std::strlen(b) >= kCardTextSize || std::strlen(c) >= kCardTextSize) {
    __builtin_trap();
  }
  return 0;
}
