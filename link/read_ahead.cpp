#include "link/read_ahead.h"

#include <cstring>

#include "core/deadline.h"

int32_t ReadAhead::Read(uint8_t* buffer, uint32_t n, const PortTimeouts& t, const Fill& fill) {
  uint32_t got = Take(buffer, n);
  if (got == n) return static_cast<int32_t>(got);
  // Only a read that has to go to the driver reads the clock: most are served from here.
  const bool noWait = t.readInterval == 0xFFFFFFFFu && t.readMultiplier == 0 && t.readConstant == 0;
  const uint32_t total = t.readMultiplier * n + t.readConstant;
  // No time-out at all waits for ever; noWait's total is 0, only what is there.
  const Deadline due = !noWait && total == 0 ? Deadline::NoLimit() : Deadline(total);
  while (got < n) {
    const int32_t filled = fill(bytes_ + end_, sizeof bytes_ - end_, due.Left(), n - got);
    // Bytes already taken are never dropped; the failure shows at the next read.
    if (filled < 0) return got > 0 ? static_cast<int32_t>(got) : -1;
    end_ += static_cast<uint32_t>(filled);
    got += Take(buffer + got, n - got);
    // The driver waited as long as it was asked to and nothing came.
    if (filled == 0) break;
  }
  return static_cast<int32_t>(got);
}

uint32_t ReadAhead::Take(uint8_t* buffer, uint32_t n) {
  const uint32_t k = end_ - start_ < n ? end_ - start_ : n;
  std::memcpy(buffer, bytes_ + start_, k);
  start_ += k;
  if (start_ == end_) start_ = end_ = 0;
  return k;
}
