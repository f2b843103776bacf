// Basic types of the simulated card. The simulator shares no code with the updater.
#pragma once
#include <cstdint>

namespace cardsim {

using Micros = uint64_t;  // simulation time in microseconds
constexpr Micros kNever = UINT64_MAX;

inline Micros Ms(uint64_t ms) { return ms * 1000u; }

// Time one byte takes on the wire at `baud` (start bit, 8 data bits, stop bit).
inline Micros ByteTime(uint32_t baud) { return baud ? (10u * 1000000u + baud - 1) / baud : 0; }

}  // namespace cardsim
