#include "core/delay.h"

#include <cstdio>

#include "core/console.h"
#include "core/deadline.h"
#include "core/interrupt.h"
#include "core/tick.h"

namespace {
constexpr uint32_t kDelaySliceMs = 50;
const char* g_waitingFor = nullptr;
PauseSpan* g_span = nullptr;

// The countdown of one pause (or of the span it belongs to), on a terminal's standard
// error only.
class Countdown {
public:
  explicit Countdown(uint32_t ms)
      : span_(g_span), on_((span_ ? span_->totalMs : ms) > kCountdownFromMs && ConsoleIsTerminal(true)) {}
  ~Countdown() {
    // A span's countdown stays until the span ends, or until standard output is written.
    if (on_ && !span_) ClearCountdown();
  }
  Countdown(const Countdown&) = delete;
  Countdown& operator=(const Countdown&) = delete;
  // `ms` left of this pause.
  void Left(uint32_t ms, uint32_t pauseMs) {
    if (!on_) return;
    if (span_) {
      const uint32_t done = span_->doneMs + (pauseMs - ms);
      ms = done < span_->totalMs ? span_->totalMs - done : 0;
    }
    if (ms == 0) return;
    const uint32_t seconds = (ms + 999) / 1000;
    if (seconds == shown_) return;
    shown_ = seconds;
    char text[160];
    const char* what = span_ ? span_->what : g_waitingFor ? g_waitingFor : "the card";
    std::snprintf(text, sizeof text, "Waiting for %s: %u s", what, static_cast<unsigned>(seconds));
    ShowCountdown(text);
  }

private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  PauseSpan* span_;
  bool on_;
  uint32_t shown_ = kNone;
};
}  // namespace

PauseSpan::PauseSpan(const char* whatFor, uint32_t total) : what(whatFor), totalMs(total), previous_(g_span) {
  g_span = this;
}
PauseSpan::~PauseSpan() {
  g_span = previous_;
  ClearCountdown();
}

WaitNote::WaitNote(const char* what) : previous_(g_waitingFor) { g_waitingFor = what; }
WaitNote::~WaitNote() { g_waitingFor = previous_; }

// Sleeps in slices short enough to end close to the due time, long enough that a
// wait wakes the processor only a few times a second. Console text held back for
// its pace goes out first, so it is not stale through the wait. A run that must stop
// (interrupted, or its port lost) waits no more.
void Delay(uint32_t ms) {
  ConsoleFlush();
  Countdown countdown(ms);
  const Deadline due(ms);
  // The countdown is shown before each slice.
  SleepUntil(due, kDelaySliceMs, [&] {
    if (RunStopping()) return true;
    countdown.Left(due.Left(), ms);
    return false;
  });
  if (g_span) g_span->doneMs += ms;
}

void ElapsedTimeText(uint32_t startTick, char* out) {
  out[0] = '\0';
  const uint32_t seconds = (GetTick() - startTick) / 1000u;
  std::snprintf(out, 25, "%d minutes %d seconds", static_cast<int>(seconds / 60u),
                static_cast<int>(seconds % 60u));
}
