#include <windows.h>
#include <conio.h>

#include <cstdio>

#include "core/console.h"
#include "core/interrupt.h"

namespace {
class WindowsConsole : public StdioConsole {
public:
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
