// The one millisecond tick source of the program. Every wait and time-out reads it;
// tests replace it with a virtual clock.
#pragma once
#include <cstdint>

class TickSource {
public:
  virtual ~TickSource() = default;
  virtual uint32_t Now() = 0;           // milliseconds, wraps at 2^32
  virtual void Sleep(uint32_t ms) = 0;  // gives up the processor for about ms
};

uint32_t GetTick();
// Runs BeforeWait first.
void SleepMs(uint32_t ms);

// Called before the program waits (SleepMs, a key wait), so that bytes an open port
// holds back are on the wire first. One hook; nullptr removes it.
void SetBeforeWait(void (*hook)());
void BeforeWait();

// Installs a replacement (nullptr restores the platform clock); returns the previous one.
TickSource* SetTickSource(TickSource* source);

// The platform's own clock (tick_posix.cpp / tick_win32.cpp).
TickSource& PlatformTickSource();
