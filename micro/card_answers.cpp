#include "micro/card_answers.h"

#include <cstring>

#include "config/card_models.h"
#include "core/text_parse.h"

namespace {

constexpr size_t kDeversionTextAt = 13;
constexpr size_t kVersionWordsAt = 9;
constexpr size_t kVersionMinLength = 20;
constexpr size_t kFpgaTextAt = 10;
constexpr size_t kFpgaMinLength = 12;

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Copies the next word (white space before it passed over) into `out`, at most
// kCardTextSize - 1 characters; returns where reading stopped, null when no word.
const char* NextWord(const char* p, char* out) {
  while (IsWhite(*p)) ++p;
  if (*p == '\0') return nullptr;
  size_t n = 0;
  while (*p != '\0' && !IsWhite(*p)) {
    if (n + 1 < kCardTextSize) out[n++] = *p;
    ++p;
  }
  out[n] = '\0';
  return p;
}

}  // namespace

int ModelCodeOf(const char* answer) {
  const CardModel* m = CardModelOfAnswer(answer);
  return m ? m->code : 0;
}

bool ParseDeversionAnswer(const char* answer, int32_t* cardVersion, char* firmwareVersion) {
  if (!answer || !StartsWith(answer, "#DEVERSION")) return false;
  *cardVersion = kNoCardVersion;
  for (const char* p = answer; *p != '\0'; ++p) {
    if (IsDigit(*p)) {
      *cardVersion = *p - '0';
      break;
    }
  }
  firmwareVersion[0] = '\0';
  if (std::strlen(answer) < kDeversionTextAt) return true;
  const char* p = answer + kDeversionTextAt;
  while (*p == ' ' || *p == '?') ++p;
  NextWord(p, firmwareVersion);
  return true;
}

bool ParseVersionAnswer(const char* answer, char* micro, char* device1, char* device5) {
  if (!answer || !StartsWith(answer, "#VERSION ")) return false;
  if (std::strlen(answer) < kVersionMinLength) return false;
  const char* p = answer + kVersionWordsAt;
  char* const texts[] = {micro, device1, device5};
  for (char* text : texts) {
    p = NextWord(p, text);
    if (!p) return false;
  }
  return true;
}

bool ParseFpgaAnswer(const char* answer, char* fpga) {
  if (!answer || !StartsWith(answer, "#FPGAVERS ")) return false;
  const size_t length = std::strlen(answer);
  if (length < kFpgaMinLength) return false;
  size_t n = length - kFpgaTextAt;
  if (n > kCardTextSize - 1) n = kCardTextSize - 1;
  std::memcpy(fpga, answer + kFpgaTextAt, n);
  fpga[n] = '\0';
  return true;
}
