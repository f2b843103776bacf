// The "#" answer picker fed in pieces, and the readers of the answer it picks.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "micro/answer_picker.h"
#include "micro/card_answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 16;
  char answer[AnswerPicker::kMinBuffer];
  AnswerPicker picker(answer);
  size_t at = 1;
  while (at < size && !picker.Done()) {
    const size_t n = size - at < piece ? size - at : piece;
    const size_t used = picker.Feed(data + at, n);
    if (used > n) __builtin_trap();
    at += used ? used : n;
  }
  if (picker.Length() >= sizeof answer || std::strlen(answer) >= sizeof answer) __builtin_trap();
  int32_t cardVersion = 0;
  char a[kCardTextSize], b[kCardTextSize], c[kCardTextSize];
  (void)ModelCodeOf(answer);
  if (ParseDeversionAnswer(answer, &cardVersion, a) && std::strlen(a) >= kCardTextSize) __builtin_trap();
  if (ParseVersionAnswer(answer, a, b, c) &&
      (std::strlen(a) >= kCardTextSize || std::strlen(b) >= kCardTextSize ||
       std::strlen(c) >= kCardTextSize)) {
    __builtin_trap();
  }
  if (ParseFpgaAnswer(answer, a) && std::strlen(a) >= kCardTextSize) __builtin_trap();
  return 0;
}
