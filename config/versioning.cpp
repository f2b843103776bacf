#include "config/versioning.h"

#include <cstdio>

#include "core/text_parse.h"

namespace {
constexpr int kMaxDigits = 9;
}

bool Versioning::Parse(const char* text) {
  first = second = third = 0;
  if (!text || text[0] == '\0') return false;
  uint16_t numbers[3] = {0, 0, 0};
  char digits[kMaxDigits + 1] = {};
  int used = 0;
  int completed = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (IsDigit(*p)) {
      if (used == kMaxDigits) return false;
      digits[used++] = *p;
      digits[used] = '\0';
    } else if (*p == '.') {
      ParseDecimal16(&numbers[completed], digits);
      ++completed;
      used = 0;
      digits[0] = '\0';
      if (completed == 3) break;
    }
  }
  if (completed < 3 && used > 0) {
    ParseDecimal16(&numbers[completed], digits);
    ++completed;
  }
  if (completed == 0) return false;
  first = numbers[0];
  second = numbers[1];
  third = numbers[2];
  return true;
}

int Compare(const Versioning* left, const Versioning* right) {
  if (!left || !right) return -2;
  const uint16_t l[3] = {left->first, left->second, left->third};
  const uint16_t r[3] = {right->first, right->second, right->third};
  for (int i = 0; i < 3; ++i) {
    if (l[i] != r[i]) return l[i] > r[i] ? 1 : -1;
  }
  return 0;
}

bool IsPlainVersion(const char* text) {
  if (!text || text[0] == '\0') return false;
  for (const char* p = text; *p != '\0'; ++p) {
    if (!IsDigit(*p) && *p != '.') return false;
  }
  return true;
}

std::string VersionReading(const Versioning& v) {
  char text[24];
  if (v.third != 0) {
    std::snprintf(text, sizeof text, "%u.%u.%u", v.first, v.second, v.third);
  } else {
    std::snprintf(text, sizeof text, "%u.%u", v.first, v.second);
  }
  return text;
}
