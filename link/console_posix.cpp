#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "link/console.h"

namespace {
// The terminal's mode while one key is read, for the signal handler to put back.
termios g_saved;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreAndReraise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Holds the terminal in single-key mode without echo for its lifetime.
class SingleKeyMode {
public:
  explicit SingleKeyMode(const termios& saved) {
    g_saved = saved;
    struct sigaction sa{};
    sa.sa_handler = RestoreAndReraise;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &sa, &previous_[i]);
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~SingleKeyMode() {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

private:
  struct sigaction previous_[sizeof kSignals / sizeof kSignals[0]];
};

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
    termios saved;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return ReadByte();
    SingleKeyMode mode(saved);
    return ReadByte();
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
