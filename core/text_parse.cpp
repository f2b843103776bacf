#include "core/text_parse.h"

#include <cstring>

void ToUpperCopy(const char* src, char* dst) {
  size_t i = 0;
  if (src) {
    for (; src[i] != '\0'; ++i) {
      const char c = src[i];
      dst[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  dst[i] = '\0';
}

bool ToUpperCopyN(const char* src, char* dst, size_t cap) {
  if (cap == 0) return false;
  size_t i = 0;
  if (src) {
    for (; src[i] != '\0'; ++i) {
      if (i + 1 >= cap) {
        dst[i] = '\0';
        return false;
      }
      const char c = src[i];
      dst[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  dst[i] = '\0';
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

namespace {
template <typename T>
const char* ParseUnsigned(T* out, const char* text) {
  *out = 0;
  if (!text) return nullptr;
  while (*text == ' ') ++text;
  T value = 0;
  while (IsDigit(*text)) {
    value = static_cast<T>(value * 10u + static_cast<T>(*text - '0'));
    ++text;
  }
  *out = value;
  return text;
}
}  // namespace

const char* ParseDecimal(int32_t* out, const char* text) {
  uint32_t value = 0;
  const char* stop = ParseUnsigned(&value, text);
  *out = static_cast<int32_t>(value);
  return stop;
}

const char* ParseDecimal16(uint16_t* out, const char* text) { return ParseUnsigned(out, text); }

void ParseHexByte(uint8_t* out, const char* text) {
  *out = 0;
  if (!text) return;
  for (int i = 0; i < 2; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return;
    }
    *out = static_cast<uint8_t>(*out * 16 + digit);
  }
}

bool EndsWith(const char* text, const char* suffix) {
  if (!text || !suffix) return false;
  const size_t n = std::strlen(text);
  const size_t m = std::strlen(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}
