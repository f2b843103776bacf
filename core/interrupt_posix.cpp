#include <signal.h>
#include <unistd.h>

#include "core/interrupt.h"

namespace {
void OnSignal(int) { RequestInterrupt(); }
}  // namespace

// Without SA_RESTART a blocked poll or read returns EINTR, so the run notices at once.
// A signal the caller chose to ignore (nohup, a background job) stays ignored.
void InstallInterruptHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction inherited {};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

void EndAtOnce() { _exit(kExitInterrupted); }
