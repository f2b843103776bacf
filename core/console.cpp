#include "core/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/deadline.h"
#include "core/interrupt.h"
#include "core/tick.h"

namespace {
size_t g_countdownWidth = 0;  // columns of the countdown's note, its leading blank included
ConsoleSink* g_sink = nullptr;
ConsoleSink& Sink() { return g_sink ? *g_sink : PlatformConsoleSink(); }
std::vector<ConsoleTap*> g_taps;

void Tap(const char* text, size_t n, bool toErr) {
  for (ConsoleTap* tap : g_taps) tap->Seen(text, n, toErr);
}

// Standard output to the platform console is held back and written at a steady
// pace: the Micro image prints a progress line per byte, and on a Windows console
// every write is a costly call. Text goes out when a line end comes after the
// pace has run out, when text older than the pace is joined by more, when the
// buffer is full, before standard error, before a key is read, before a port
// read would outlast the pace (ConsoleHeldDueIn), on ConsoleFlush and at exit.
constexpr uint32_t kPaceMs = 50;
constexpr size_t kHeldMax = 8192;

char g_held[kHeldMax];
size_t g_heldLength = 0;
uint32_t g_lastFlush = 0;
uint32_t g_heldSince = 0;
bool g_exitHook = false;
bool g_keyWaits = true;

void FlushHeld() {
  if (g_heldLength > 0) {
    PlatformConsoleSink().Out(g_held, g_heldLength);
    g_heldLength = 0;
  }
  PlatformConsoleSink().Flush();
  g_lastFlush = GetTick();
}

void FlushAtExit() {
  if (g_heldLength > 0) FlushHeld();
}

bool HasLineEnd(const char* text, size_t n) {
  return std::memchr(text, '\n', n) != nullptr || std::memchr(text, '\r', n) != nullptr;
}

void HeldOut(const char* text, size_t n) {
  if (!g_exitHook) {
    g_exitHook = true;
    // Built before the hook is registered, so it outlives the hook at exit.
    PlatformConsoleSink();
    std::atexit(FlushAtExit);
  }
  if (g_heldLength + n > kHeldMax) FlushHeld();
  if (n > kHeldMax) {
    PlatformConsoleSink().Out(text, n);
    PlatformConsoleSink().Flush();
    g_lastFlush = GetTick();
    return;
  }
  const uint32_t now = GetTick();
  if (g_heldLength == 0) g_heldSince = now;
  std::memcpy(g_held + g_heldLength, text, n);
  g_heldLength += n;
  if ((HasLineEnd(text, n) && now - g_lastFlush >= kPaceMs) || now - g_heldSince >= kPaceMs) FlushHeld();
}

void SinkOut(const char* text, size_t n) {
  if (g_sink) {
    g_sink->Out(text, n);
  } else {
    HeldOut(text, n);
  }
}

// On a terminal a progress line that rewrites the line after a carriage return blanks
// it first, so a shorter one (or one that tabs over the old) leaves nothing of the
// longer one behind. Other rewrites keep what they do not cover: the banner draws its
// right border first, then goes back for the left one.
size_t g_lineWidth = 0;  // columns of the terminal's current line

bool StartsProgress(const char* text, size_t n) {
  static const char kProgress[] = "Job at ";
  return n >= sizeof kProgress - 1 && std::memcmp(text, kProgress, sizeof kProgress - 1) == 0;
}

void TerminalOut(const char* text, size_t n) {
  std::string out;
  out.reserve(n + 16);
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    out += c;
    if (c == '\r') {
      if (g_lineWidth > 0 && StartsProgress(text + i + 1, n - i - 1)) {
        out.append(g_lineWidth, ' ');
        out += '\r';
      }
      g_lineWidth = 0;
    } else if (c == '\n') {
      g_lineWidth = 0;
    } else {
      g_lineWidth = c == '\t' ? (g_lineWidth / 8 + 1) * 8 : g_lineWidth + 1;
    }
  }
  SinkOut(out.data(), out.size());
}

void Out(const char* text, size_t n) {
  Tap(text, n, false);
  // The countdown's note would be written over: cleared first.
  if (g_countdownWidth > 0) ClearCountdown();
  if (Sink().IsTerminal(false)) {
    TerminalOut(text, n);
  } else {
    SinkOut(text, n);
  }
}

void Err(const char* text, size_t n) {
  Tap(text, n, true);
  if (!g_sink && g_heldLength > 0) FlushHeld();
  Sink().Err(text, n);
}

void Format(bool toErr, const char* format, va_list args) {
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    toErr ? Err(small, static_cast<size_t>(n)) : Out(small, static_cast<size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  toErr ? Err(big.data(), static_cast<size_t>(n)) : Out(big.data(), static_cast<size_t>(n));
}
}  // namespace

void StdioConsole::Out(const char* text, size_t n) { std::fwrite(text, 1, n, stdout); }

void StdioConsole::Err(const char* text, size_t n) {
  // Standard error comes after what standard output already holds.
  std::fflush(stdout);
  std::fwrite(text, 1, n, stderr);
}

void StdioConsole::Flush() { std::fflush(stdout); }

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
  if (text) Out(text, std::strlen(text));
}

void ConsoleNote(const char* text) {
  if (!text) return;
  if (!g_sink && g_heldLength > 0) FlushHeld();
  Sink().Err(text, std::strlen(text));
}

bool ConsoleIsTerminal(bool err) { return Sink().IsTerminal(err); }

// Backspaces, not a carriage return: the note shares its line with standard output's text.
void ShowCountdown(const char* text) {
  std::string out(g_countdownWidth, '\b');
  const std::string note = std::string(" ") + text;
  out += note;
  if (note.size() < g_countdownWidth) {
    out.append(g_countdownWidth - note.size(), ' ');
    out.append(g_countdownWidth - note.size(), '\b');
  }
  g_countdownWidth = note.size();
  ConsoleNote(out.c_str());
}

void ClearCountdown() {
  if (g_countdownWidth == 0) return;
  std::string out(g_countdownWidth, '\b');
  out.append(g_countdownWidth, ' ');
  out.append(g_countdownWidth, '\b');
  g_countdownWidth = 0;
  ConsoleNote(out.c_str());
}

void ConsoleFlush() {
  if (g_sink) {
    g_sink->Flush();
  } else {
    FlushHeld();
  }
}

unsigned ConsoleHeldDueIn(uint32_t now) {
  if (g_sink || g_heldLength == 0) return kNothingHeld;
  return Deadline::Since(g_heldSince, kPaceMs).LeftAt(now);
}

// A run that must stop (interrupted, or its port lost) waits for no key: it is winding
// down. The closing pause comes after the port is closed, so it still waits.
int ReadKey() {
  ConsoleFlush();
  BeforeWait();
  if (RunStopping() || !g_keyWaits) return -1;
  const int key = Sink().Key();
  return InterruptRequested() ? -1 : key;
}

void SetKeyWaits(bool on) { g_keyWaits = on; }

void PauseForKey() {
  ConsoleWrite("Press any key to continue . . . ");
  ReadKey();
}

ConsoleSink* SetConsoleSink(ConsoleSink* sink) {
  if (!g_sink && g_heldLength > 0) FlushHeld();
  ConsoleSink* previous = g_sink;
  g_sink = sink;
  return previous;
}

void AddConsoleTap(ConsoleTap* tap) { g_taps.push_back(tap); }
void RemoveConsoleTap(ConsoleTap* tap) {
  g_taps.erase(std::remove(g_taps.begin(), g_taps.end(), tap), g_taps.end());
}

void PromptForKey(const char* prompt) {
  if (InterruptRequested()) return;
  ConsoleWrite(prompt);
  ReadKey();
}
