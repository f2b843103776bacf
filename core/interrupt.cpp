#include "core/interrupt.h"

#include <atomic>
#include <utility>
#include <vector>

namespace {
// Lock-free, so a signal handler may touch them.
std::atomic<int> g_requests{0};
std::atomic<bool> g_portLost{false};
std::atomic<bool> g_keyWaitRunning{false};
std::atomic<bool> g_cardSilent{false};

struct Hook {
  int id;
  InterruptHook run;
};
std::vector<Hook>& Hooks() {
  static std::vector<Hook> hooks;
  return hooks;
}
int g_nextHook = 1;
}  // namespace

void RequestInterrupt() {
  if (g_requests.fetch_add(1) > 0) EndAtOnce();
}

bool InterruptRequested() { return g_requests.load() > 0; }

void ClearInterrupt() { g_requests.store(0); }

bool RunStopping() { return g_portLost.load() || InterruptRequested(); }

void SetPortLost(bool lost) { g_portLost.store(lost); }

void SetKeyWaitRunning(bool running) { g_keyWaitRunning.store(running); }
bool KeyWaitRunning() { return g_keyWaitRunning.load(); }

void SetCardSilent(bool silent) { g_cardSilent.store(silent); }

bool CardSilent() { return g_cardSilent.load(); }

int AddInterruptHook(InterruptHook hook) {
  const int id = g_nextHook++;
  Hooks().push_back(Hook{id, std::move(hook)});
  return id;
}

void RemoveInterruptHook(int id) {
  auto& hooks = Hooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (it->id == id) {
      hooks.erase(it);
      return;
    }
  }
}

void RunInterruptHooks() {
  // A hook may remove itself: run a copy.
  const std::vector<Hook> hooks = Hooks();
  for (const Hook& h : hooks) {
    if (h.run) h.run();
  }
}
