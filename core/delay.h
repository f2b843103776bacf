// The busy pause and the elapsed-time text of the console.
#pragma once
#include <cstdint>

// Returns once `ms` milliseconds have passed on the tick counter (wrap-safe).
// Sleeps in short slices instead of spinning a core; console text held back for its
// pace goes out first.
void Delay(uint32_t ms);

// A pause longer than this shows, when standard error is a terminal, what it waits for
// and the seconds left, on the line it rewrites, cleared at its end.
constexpr uint32_t kCountdownFromMs = 2000;

// Names what the pauses within its lifetime wait for ("device5's erase").
class WaitNote {
public:
  explicit WaitNote(const char* what);
  ~WaitNote();
  WaitNote(const WaitNote&) = delete;
  WaitNote& operator=(const WaitNote&) = delete;

private:
  const char* previous_;
};

// A step of several short pauses that add up to `totalMs` (the boot ROM's settings:
// eight pauses of a second): one countdown runs over all of them, what is left of the
// sum, and is cleared at the step's end.
class PauseSpan {
public:
  PauseSpan(const char* what, uint32_t totalMs);
  ~PauseSpan();
  PauseSpan(const PauseSpan&) = delete;
  PauseSpan& operator=(const PauseSpan&) = delete;

  const char* what;
  uint32_t totalMs;
  uint32_t doneMs = 0;  // of the pauses so far

private:
  PauseSpan* previous_;
};

// "%d minutes %d seconds" since `startTick`; `out` holds at least 25 bytes.
void ElapsedTimeText(uint32_t startTick, char* out);
