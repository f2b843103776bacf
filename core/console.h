// Console output and key input. Everything the program reports goes through here,
// so tests can capture it and feed keys.
#pragma once
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define UPD_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define UPD_PRINTF(a, b)
#endif

class ConsoleSink {
public:
  virtual ~ConsoleSink() = default;
  virtual void Out(const char* text, size_t n) = 0;
  virtual void Err(const char* text, size_t n) = 0;
  virtual void Flush() = 0;
  // One key without echo; -1 when input has ended.
  virtual int Key() = 0;
  // Whether the stream is a terminal a person reads (texts for the eyes only go there).
  virtual bool IsTerminal(bool err) {
    (void)err;
    return false;
  }
};

// The program's own streams; each platform adds how a key is read.
class StdioConsole : public ConsoleSink {
public:
  void Out(const char* text, size_t n) override;
  void Err(const char* text, size_t n) override;
  void Flush() override;
};

void ConsolePrintf(const char* format, ...) UPD_PRINTF(1, 2);
void ConsoleErrorf(const char* format, ...) UPD_PRINTF(1, 2);
void ConsoleWrite(const char* text);  // raw text, never a format
// Standard error that no tap sees (the log, the record): the closing verdict and the
// terminal's wait countdown are for the eyes only.
void ConsoleNote(const char* text);
// Whether standard output (false) or standard error (true) is a terminal.
bool ConsoleIsTerminal(bool err);
// A note at the end of the terminal's current line, by ConsoleNote: each one replaces
// the one shown, and the clear leaves the line as it was.
void ShowCountdown(const char* text);
void ClearCountdown();
void ConsoleFlush();

// Milliseconds that held standard output may still wait before it is due: 0 when
// it is due now, kNothingHeld when nothing waits. Whoever is about to block asks
// first, so text never waits out a long read. `now` is the caller's own tick, so that
// a read served from what the port holds reads the clock once.
constexpr unsigned kNothingHeld = 0xFFFFFFFFu;
unsigned ConsoleHeldDueIn(uint32_t now);

// One key press read without echo; -1 at end of input (never blocks then).
int ReadKey();
// A failure's prompt and its one key; nothing once the run is interrupted, since no
// key would be waited for.
void PromptForKey(const char* prompt);
// Stands in for the shell's PAUSE: prompt, then one key.
void PauseForKey();
// Off: every key read returns -1 at once, as at end of input, on a terminal too.
void SetKeyWaits(bool on);

// Sees every text the program prints, on either stream, before the sink gets it.
class ConsoleTap {
public:
  virtual ~ConsoleTap() = default;
  virtual void Seen(const char* text, size_t n, bool toErr) = 0;
};
void AddConsoleTap(ConsoleTap* tap);
void RemoveConsoleTap(ConsoleTap* tap);

// Installs a replacement (nullptr restores the platform console); returns the previous one.
ConsoleSink* SetConsoleSink(ConsoleSink* sink);
ConsoleSink& PlatformConsoleSink();  // console_posix.cpp / console_win32.cpp
