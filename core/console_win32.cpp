#include <windows.h>
#include <conio.h>

#include <cstdio>

#include "core/console.h"
#include "core/interrupt.h"

namespace {
class WindowsConsole : public StdioConsole {
public:
  // A console screen buffer answers GetConsoleMode; a pipe, a file and NUL do not.
  // Asked once: standard output is written to very often.
  bool IsTerminal(bool err) override {
    static const bool out = IsConsole(STD_OUTPUT_HANDLE);
    static const bool error = IsConsole(STD_ERROR_HANDLE);
    return err ? error : out;
  }
  int Key() override {
    std::fflush(stdout);
    DWORD mode;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    // _isatty is true for NUL and _getch returns at once on a pipe: ask the console itself.
    if (in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode)) {
      // Marked before the last look at the request: a handler that finds no wait marked
      // has made its request before that look, which then ends the wait.
      SetKeyWaitRunning(true);
      const int key = InterruptRequested() ? -1 : ConsoleKey();
      SetKeyWaitRunning(false);
      return key;
    }
    unsigned char c;
    DWORD got = 0;
    if (!ReadFile(in, &c, 1, &got, nullptr) || got != 1) return -1;
    return c;
  }

private:
  static bool IsConsole(DWORD which) {
    DWORD mode;
    HANDLE h = GetStdHandle(which);
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
  }
  // A function or arrow key comes as two codes; the second must not answer the next prompt.
  static int ConsoleKey() {
    const int key = _getch();
    if (key == 0 || key == 0xE0) _getch();
    return key;
  }
};
}  // namespace

ConsoleSink& PlatformConsoleSink() {
  static WindowsConsole console;
  return console;
}
