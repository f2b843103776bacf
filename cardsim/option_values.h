// Readers for the values of the card parts' "--key=value" options.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace cardsim {

// "", "1" or "true" set the flag; "0" or "false" clear it; anything else is refused.
bool OptionFlag(const std::string& value, bool& out);
// Decimal digits only, at most `maxDigits` of them.
bool OptionDigits(const std::string& value, uint64_t& out, size_t maxDigits);

}  // namespace cardsim
