// The wait for the first byte of a serial read, made of driver reads whose time-out
// changes seldom. Setting a driver's time-outs is a call of its own (under wine, two
// requests to its server), and the waits a reader asks for tend to count down:
// towards the console's due time, or through a deadline. So the time-out in force is
// kept while it is no longer than what is left of the wait and at least a quarter of
// it, else a quarter of what is left is set (a short wait as it is), and a read that
// runs out with time left is followed by the next.
#pragma once
#include <cstdint>
#include <functional>

// The time-out for a read with `leftMs` of the wait left, given the one in force
// (0: none). kForever, a wait without limit, stays one.
uint32_t FirstByteReadMs(uint32_t inForceMs, uint32_t leftMs);

// One driver read under `ms`: the bytes that came, 0 when the time ran out, -1 on a
// failure.
using FirstByteRead = std::function<int32_t(uint32_t ms)>;

// Waits up to `waitMs` (kForever: no limit) by the program's tick: what the read that
// met the first byte returned, 0 when the wait ran out, -1 on a failure.
int32_t WaitForFirstByte(uint32_t waitMs, uint32_t inForceMs, const FirstByteRead& read);
