#include <errno.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "link/console.h"

namespace {
class PosixConsole : public ConsoleSink {
public:
  void Out(const char* text, size_t n) override { std::fwrite(text, 1, n, stdout); }
  void Err(const char* text, size_t n) override {
    std::fflush(stdout);
    std::fwrite(text, 1, n, stderr);
  }
  void Flush() override { std::fflush(stdout); }

  int Key() override {
    std::fflush(stdout);
    if (!isatty(STDIN_FILENO)) return ReadByte();
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return ReadByte();
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const int key = ReadByte();
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return key;
  }

private:
  static int ReadByte() {
    unsigned char c;
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n == 1) return c;
      if (n == 0) return -1;
      if (errno != EINTR) return -1;
    }
  }
};
}  // namespace

ConsoleSink& PlatformConsoleSink() {
  static PosixConsole console;
  return console;
}
