#include "link/driver_fill.h"

#include <algorithm>

#include "link/first_byte_wait.h"

int32_t FillFromDriver(const DriverReads& driver, uint8_t* dest, uint32_t space, uint32_t waitMs,
                       uint32_t want, uint32_t announced) {
  int32_t got = 0;
  if (waitMs > 0) {
    const uint32_t first = std::min(space, std::max({want, announced, 1u}));
    got =
        WaitForFirstByte(waitMs, driver.inForce(), [&](uint32_t ms) { return driver.read(ms, dest, first); });
    if (got < 0) return -1;
    if (announced > 0 && static_cast<uint32_t>(got) >= std::min(space, announced)) return got;
  }
  // After a read that timed out too: some drivers time a read out on a device that
  // has gone, and asking what it holds says so.
  const int32_t held = driver.held();
  if (held < 0) return -1;
  if (waitMs > 0 && got == 0) return 0;
  const uint32_t take = std::min(static_cast<uint32_t>(held), space - static_cast<uint32_t>(got));
  if (take == 0) return got;
  // Those bytes are there: any time-out will do, so keep the one in force.
  const uint32_t inForce = driver.inForce();
  const int32_t more = driver.read(inForce > 0 ? inForce : 1, dest + got, take);
  return more < 0 ? -1 : got + more;
}
