// What the driver holds, taken in one call and served from here, so that readers
// that ask for a byte at a time cost no driver call per byte. Bytes come out in
// order and a read keeps the port's time-out rule: it returns when n bytes are in,
// or when its total time-out has run out with fewer (0 when none came); with no
// time-out set at all it waits until the n bytes are in.
#pragma once
#include <cstdint>
#include <functional>

#include "core/deadline.h"
#include "link/port_backend.h"

class ReadAhead {
public:
  // A wait without limit.
  static constexpr uint32_t kForever = Deadline::kNoLimit;
  // One driver call: up to `space` bytes into `dest`, waiting at most `waitMs` for the
  // first (0: only what is already there); the reader still needs `want` of them.
  // Bytes taken, 0 for none, -1 on a failure.
  using Fill = std::function<int32_t(uint8_t* dest, uint32_t space, uint32_t waitMs, uint32_t want)>;

  int32_t Read(uint8_t* buffer, uint32_t n, const PortTimeouts& t, const Fill& fill);
  uint32_t Held() const { return end_ - start_; }

private:
  uint32_t Take(uint8_t* buffer, uint32_t n);

  uint8_t bytes_[4096];
  uint32_t start_ = 0;
  uint32_t end_ = 0;
};
