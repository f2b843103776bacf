// Text helpers shared by every subsystem. They keep no state and print nothing.
#pragma once
#include <cstddef>
#include <cstdint>

// Upper-cases "a".."z"; `dst` must hold strlen(src) + 1 bytes.
void ToUpperCopy(const char* src, char* dst);
// Bounded form: copies at most cap - 1 bytes and terminates. Returns false when cut.
bool ToUpperCopyN(const char* src, char* dst, size_t cap);

bool IsDigit(char c);

// Decimal readers: skip leading spaces, stop at a space, the end or any non-digit.
// Overflow wraps. Return where reading stopped, or null for a null text.
const char* ParseDecimal(int32_t* out, const char* text);
const char* ParseDecimal16(uint16_t* out, const char* text);

// Reads at most two upper-case hexadecimal digits.
void ParseHexByte(uint8_t* out, const char* text);

// True when `text` ends with exactly `suffix` (case-sensitive); false for short texts.
bool EndsWith(const char* text, const char* suffix);
