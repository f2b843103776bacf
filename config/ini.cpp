#include "config/ini.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/console.h"
#include "core/files.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// Blanks left out, upper-cased; names of any length are compared in full.
std::string CanonicalName(const char* text, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (IsBlank(c)) continue;
    out.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return out;
}

size_t FindFrom(const char* text, size_t n, size_t from, char wanted) {
  for (size_t i = from; i < n; ++i) {
    if (text[i] == wanted) return i;
  }
  return n;
}

// The key's value within [from, sectionEnd): 1 found, 0 not found here, -1 search over,
// -2 search over with a value too long for `capacity`.
int FindKey(const char* text, size_t& pos, size_t sectionEnd, const std::string& key, char* value,
            size_t capacity) {
  while (pos < sectionEnd) {
    const size_t eq = FindFrom(text, sectionEnd, pos, '=');
    if (eq >= sectionEnd) return -1;
    if (CanonicalName(text + pos, eq - pos) != key) {
      pos = eq;
      while (pos < sectionEnd && text[pos] != '\r' && text[pos] != '\n') ++pos;
      continue;
    }
    size_t p = eq + 1;
    while (p < sectionEnd && text[p] == ' ') ++p;
    size_t end = p;
    while (end < sectionEnd && text[end] != '\r' && text[end] != '\n') ++end;
    const size_t length = end - p;
    // An over-long value is refused rather than cut: a cut path could name another file.
    if (length >= capacity) return -2;
    if (length == 0) return -1;
    std::memcpy(value, text + p, length);
    value[length] = '\0';
    if (std::strlen(value) == 0) return -1;
    return 1;
  }
  return 0;
}

bool FindField(const char* text, size_t n, const std::string& section, const char* key, char* value,
               size_t capacity, bool* tooLong) {
  size_t pos = 0;
  while (pos < n) {
    const size_t open = FindFrom(text, n, pos, '[');
    if (open >= n) return false;
    const size_t close = FindFrom(text, n, open + 1, ']');
    if (close >= n) return false;
    pos = close + 1;
    if (CanonicalName(text + open + 1, close - open - 1) != section) continue;
    const std::string wantedKey = CanonicalName(key, std::strlen(key));
    if (wantedKey.empty()) return false;
    const size_t sectionEnd = FindFrom(text, n, pos, '[');
    const int found = FindKey(text, pos, sectionEnd, wantedKey, value, capacity);
    if (found != 0) {
      if (found < 0) value[0] = '\0';
      if (found == -2 && tooLong) *tooLong = true;
      return found > 0;
    }
  }
  return false;
}

}  // namespace

Ini::Ini() { fileName_[0] = '\0'; }
Ini::~Ini() = default;

bool Ini::SetFileName(const char* name) {
  fileName_[0] = '\0';
  if (!ValidateIniFile(name)) return false;
  const size_t n = std::strlen(name);
  if (n >= kNameSize) return false;
  std::memcpy(fileName_, name, n + 1);
  return ValidateIniFile(fileName_);
}

bool Ini::GetField(const char* section, const char* key, char* value, size_t capacity, bool* tooLong) {
  if (tooLong) *tooLong = false;
  if (!value || capacity == 0) return false;
  value[0] = '\0';
  if (!section || !key || section[0] == '\0' || key[0] == '\0') return false;
  if (!ValidateIniFile(fileName_)) return false;

  File file(std::fopen(fileName_, "rb"));
  if (!file) {
    ConsoleErrorf("File error in GetField");
    return false;
  }
  long size = -1;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) size = std::ftell(file.get());
  if (size < 0) {
    ConsoleErrorf("Memory error in GetField");
    return false;
  }
  std::rewind(file.get());
  // A directory reports an absurd size on some systems; no settings file is this big.
  constexpr long kMaxFileSize = 16L * 1024 * 1024;
  std::unique_ptr<char[]> buffer(
      size > kMaxFileSize ? nullptr : new (std::nothrow) char[static_cast<size_t>(size) + 1]);
  if (!buffer) {
    ConsoleErrorf("Memory error in GetField");
    return false;
  }
  const size_t want = static_cast<size_t>(size);
  const size_t got = std::fread(buffer.get(), 1, want, file.get());
  if (got < want) {
    ConsoleErrorf("Reading error in GetField");
    return false;
  }

  const std::string wantedSection = CanonicalName(section, std::strlen(section));
  if (wantedSection.empty()) return false;
  return FindField(buffer.get(), got, wantedSection, key, value, capacity, tooLong);
}

bool ValidateIniFile(const char* name) {
  if (!name) return false;
  const char* dot = std::strrchr(name, '.');
  return dot && std::strncmp(dot, ".ini", 4) == 0;
}

void RemoveBlanks(const char* src, char* dst) {
  if (!dst) return;
  size_t out = 0;
  if (src) {
    for (; *src != '\0'; ++src) {
      if (!IsBlank(*src)) dst[out++] = *src;
    }
  }
  dst[out] = '\0';
}
