/*
 * Turns option text into flags and numbers, and leaves the caller's variable as it was whenever
 * the text is refused.
 */
#include "cardsim/option_values.h"

namespace cardsim {

bool OptionFlag(const std::string& value, bool& out) {
  if (value.empty() || value == "1" || value == "true") {
    out = true;
  } else if (value == "0" || value == "false") {
    out = false;
  } else {
    return false;
  }
  return true;
}

bool OptionDigits(const std::string& value, uint64_t& out, size_t maxDigits) {
  if (value.empty() || value.size() > maxDigits) return false;
  // Cannot wrap as long as `maxDigits` is 19 or less.
  uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  out = n;
  return true;
}

}  // namespace cardsim
