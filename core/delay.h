// The busy pause and the elapsed-time text of the console.
#pragma once
#include <cstdint>

// Returns once `ms` milliseconds have passed on the tick counter (wrap-safe).
// Sleeps in short slices instead of spinning a core; console text held back for its
// pace goes out first.
void Delay(uint32_t ms);

// "%d minutes %d seconds" since `startTick`; `out` holds at least 25 bytes.
void ElapsedTimeText(uint32_t startTick, char* out);
