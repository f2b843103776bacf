// Basic types of the simulated card. The simulator shares no code with the updater.
#pragma once
#include <cstdint>

namespace cardsim {

using Micros = uint64_t;  // simulation time in microseconds
constexpr Micros kNever = UINT64_MAX;

inline Micros Ms(uint64_t ms) { return ms * 1000u; }

// Time `bytes` bytes take on the wire at `baud` (start bit, 8 data bits, stop bit),
// rounded up once for the lot.
inline Micros WireTime(uint64_t bytes, uint32_t baud) {
  return baud ? (bytes * 10000000u + baud - 1) / baud : 0;
}
inline Micros ByteTime(uint32_t baud) { return WireTime(1, baud); }

// One direction of the wire. Bytes sent back to back are timed from the start of
// their run: rounding each byte's 86.8 us up to 87 ran the wire 0.2 % slow.
class WireRun {
public:
  // When a byte that is ready at `at` has gone; a baud of 0 takes no time.
  Micros Next(Micros at, uint32_t baud) {
    if (at > free_ || baud != baud_) {
      start_ = at > free_ ? at : free_;
      count_ = 0;
      baud_ = baud;
    }
    free_ = start_ + WireTime(++count_, baud);
    return free_;
  }
  Micros Free() const { return free_; }
  // Nothing is on its way from `at` on.
  void Clear(Micros at) {
    free_ = at;
    count_ = 0;
    start_ = at;
  }

private:
  Micros start_ = 0;
  Micros free_ = 0;
  uint64_t count_ = 0;
  uint32_t baud_ = 0;
};

}  // namespace cardsim
