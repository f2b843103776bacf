#include "micro/gamma_file.h"

#include <cstring>

namespace {

constexpr int64_t kOutOfRange = INT64_C(1) << 40;

bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// One "%d": false when no digits follow. Values beyond 32 bits saturate.
bool ScanNumber(const char*& p, int64_t& value) {
  while (IsScanSpace(*p)) ++p;
  const char* q = p;
  bool negative = false;
  if (*q == '+' || *q == '-') negative = *q++ == '-';
  if (*q < '0' || *q > '9') return false;
  int64_t v = 0;
  for (; *q >= '0' && *q <= '9'; ++q) {
    v = v * 10 + (*q - '0');
    if (v > kOutOfRange) v = kOutOfRange;
  }
  value = negative ? -v : v;
  p = q;
  return true;
}

}  // namespace

void ScanGammaLine(const char* line, int64_t values[3]) {
  values[0] = values[1] = values[2] = 0;
  const char* p = line;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*p == '\0') return;
      ++p;
    }
    if (!ScanNumber(p, values[i])) return;
  }
}

GammaFileCheck ReadGammaTable(std::FILE* file, std::vector<int16_t>& values, int64_t& lines) {
  values.clear();
  values.reserve(kGammaValues);
  lines = 0;
  char piece[kGammaPieceSize];
  while (std::fgets(piece, sizeof piece, file)) {
    if (piece[0] == '%') continue;
    ++lines;
    int64_t v[3];
    ScanGammaLine(piece, v);
    for (int64_t x : v) {
      if (x < 0 || x > kGammaMaxValue) return GammaFileCheck::BadValue;
    }
    if (values.size() < kGammaValues) {
      for (int64_t x : v) values.push_back(static_cast<int16_t>(x));
    }
  }
  return lines == static_cast<int64_t>(kGammaLines) ? GammaFileCheck::Ok : GammaFileCheck::BadLineCount;
}
