#include "micro/script_file.h"

namespace {
constexpr int64_t kSaturated = INT64_C(1) << 40;
bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
}  // namespace

ScriptLineKind KindOfScriptLine(const char* line) {
  switch (line ? line[0] : '\0') {
    case '#': return ScriptLineKind::Command;
    case '$': return ScriptLineKind::KeyPause;
    case '&': return ScriptLineKind::Wait;
    case '@': return ScriptLineKind::Message;
    default: return ScriptLineKind::Comment;
  }
}

size_t CommandLength(const char* line) {
  size_t n = 0;
  while (line[n] != '\0' && line[n] != '\r' && line[n] != '\n') ++n;
  return n;
}

bool ParseWaitValue(const char* p, int64_t* value) {
  while (IsScanSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > kSaturated) v = kSaturated;
  }
  *value = negative ? -v : v;
  return true;
}
