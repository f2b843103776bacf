#include <errno.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "core/console.h"
#include "core/interrupt.h"

namespace {
// The terminal's mode while one key is read, for the signal handler to put back.
termios g_saved;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
// The actions in force before the key read, for the handler to pass the signal on to.
struct sigaction g_previous[kSignalCount];

// The terminal first; then the program's own handler when it has one (the key read
// then ends), else the signal's default action.
void RestoreAndPassOn(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] != sig) continue;
    const auto handler = g_previous[i].sa_handler;
    if (!(g_previous[i].sa_flags & SA_SIGINFO) && handler != SIG_DFL && handler != SIG_IGN) {
      handler(sig);
      return;
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

// Holds the terminal in single-key mode without echo for its lifetime.
class SingleKeyMode {
public:
  explicit SingleKeyMode(const termios& saved) {
    g_saved = saved;
    struct sigaction sa {};
    sa.sa_handler = RestoreAndPassOn;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &sa, &g_previous[i]);
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  ~SingleKeyMode() {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
    for (size_t i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;
};

class PosixConsole : public StdioConsole {
public:
  // Asked once: standard output is written to very often.
  bool IsTerminal(bool err) override {
    static const bool out = isatty(STDOUT_FILENO) == 1;
    static const bool error = isatty(STDERR_FILENO) == 1;
    return err ? error : out;
  }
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
      if (errno != EINTR || InterruptRequested()) return -1;
    }
  }
};
}  // namespace

ConsoleSink& PlatformConsoleSink() {
  static PosixConsole console;
  return console;
}
