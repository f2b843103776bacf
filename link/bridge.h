// The CP210x bridge's two calls, made on the handle of the open port.
// 0 means done; anything else is a failure (also when no port is open).
#pragma once
#include <cstddef>
#include <cstdint>

class LSerie;

int BridgeWriteLatch(LSerie& port, uint8_t mask, uint8_t latch);
int BridgePartNumber(LSerie& port, uint8_t* partNumber);

// The card's two lines on the bridge's GPIO latch.
constexpr uint8_t kBootLine = 0x01;   // low at reset: the card starts in its boot ROM
constexpr uint8_t kResetLine = 0x02;  // low: the card is held in reset
// Both high: the card runs from its flash.
constexpr uint8_t kBothLines = kBootLine | kResetLine;

// One latch write, then a wait.
struct LineStep {
  uint8_t mask;
  uint8_t latch;
  uint32_t waitMs;
};

// Boot line low, then a reset pulse: the card restarts in its boot ROM.
constexpr LineStep kEnterBootRom[] = {
    {kBootLine, 0, 500}, {kResetLine, 0, 250}, {kResetLine, kResetLine, 5000}};
// Boot line high, then a reset pulse: the card restarts from its flash.
constexpr LineStep kRestartToFirmware[] = {
    {kBootLine, kBootLine, 200}, {kResetLine, 0, 500}, {kResetLine, kResetLine, 0}};
// The reset line pulsed alone.
constexpr LineStep kPulseReset[] = {{kResetLine, 0, 500}, {kResetLine, kResetLine, 0}};

// Writes each step and waits its time; `failure`, when given, is printed for each
// write that fails. The sequence goes on either way; true when every write was done.
bool DriveLines(LSerie& port, const LineStep* steps, size_t count, const char* failure);
template <size_t N>
bool DriveLines(LSerie& port, const LineStep (&steps)[N], const char* failure) {
  return DriveLines(port, steps, N, failure);
}
