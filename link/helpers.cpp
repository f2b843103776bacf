#include "link/helpers.h"

#include <cstdio>
#include <cstring>

#include "link/console.h"
#include "link/interrupt.h"
#include "link/tick.h"

namespace {
constexpr uint32_t kDelaySliceMs = 50;
}  // namespace

// Sleeps in slices short enough to end close to the due time, long enough that a
// wait wakes the processor only a few times a second. Console text held back for
// its pace goes out first, so it is not stale through the wait. A run that must stop
// (interrupted, or its port lost) waits no more.
void Delay(uint32_t ms) {
  ConsoleFlush();
  const uint32_t start = GetTick();
  for (;;) {
    if (RunStopping()) return;
    const uint32_t elapsed = GetTick() - start;
    if (elapsed >= ms) return;
    const uint32_t left = ms - elapsed;
    SleepMs(left < kDelaySliceMs ? left : kDelaySliceMs);
  }
}

void ElapsedTimeText(uint32_t startTick, char* out) {
  out[0] = '\0';
  const uint32_t seconds = (GetTick() - startTick) / 1000u;
  std::snprintf(out, 25, "%d minutes %d seconds", static_cast<int>(seconds / 60u),
                static_cast<int>(seconds % 60u));
}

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
