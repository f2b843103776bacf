#include "link/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
ConsoleSink* g_sink = nullptr;
ConsoleSink& Sink() { return g_sink ? *g_sink : PlatformConsoleSink(); }

void Format(bool toErr, const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    toErr ? Sink().Err(small, static_cast<size_t>(n)) : Sink().Out(small, static_cast<size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  toErr ? Sink().Err(big.data(), static_cast<size_t>(n)) : Sink().Out(big.data(), static_cast<size_t>(n));
}
}  // namespace

void ConsolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(false, format, args);
  va_end(args);
}

void ConsoleErrorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Format(true, format, args);
  va_end(args);
}

void ConsoleWrite(const char* text) {
  if (text) Sink().Out(text, std::strlen(text));
}

void ConsoleFlush() { Sink().Flush(); }

int ReadKey() {
  Sink().Flush();
  return Sink().Key();
}

void PauseForKey() {
  ConsoleWrite("Press any key to continue . . . ");
  ReadKey();
}

ConsoleSink* SetConsoleSink(ConsoleSink* sink) {
  ConsoleSink* previous = g_sink;
  g_sink = sink;
  return previous;
}
