// How a port whose driver calls are dear (Win32: under wine each is a trip through its
// system-call layer) fills its read-ahead. A read that may wait asks the driver at once
// for what the reader needs, or for the answer's announced length when it is longer,
// and when that much came it looks for nothing more: the answer is in. Otherwise it
// takes what else the driver holds in one more read.
#pragma once
#include <cstdint>
#include <functional>
#include <utility>

struct DriverReads {
  // One driver read of up to n bytes: it returns when they are in, when `ms` have
  // passed with none (ReadAhead::kForever: no limit), or soon after a shorter run of
  // bytes. The bytes read, or -1.
  std::function<int32_t(uint32_t ms, uint8_t* dest, uint32_t n)> read;
  // The bytes the driver holds, or -1.
  std::function<int32_t()> held;
  // The read time-out the driver has in force (0: none).
  std::function<uint32_t()> inForce;
};

// ReadAhead's fill: up to `space` bytes into `dest`, waiting at most `waitMs` for the
// first (0: only what is already there). `want` is what the reader still needs;
// `announced` the length the caller gave for this answer (0: none). Bytes taken, 0
// for none, -1 on a failure.
int32_t FillFromDriver(const DriverReads& driver, uint8_t* dest, uint32_t space, uint32_t waitMs,
                       uint32_t want, uint32_t announced);

// FillFromDriver with the length a caller announced, kept until the answer's bytes
// come (a wait that runs out or is cut short by the console leaves it for the next).
class AnnouncedFill {
public:
  explicit AnnouncedFill(DriverReads driver) : driver_(std::move(driver)) {}
  // Bytes the read-ahead already holds may be the answer's first: then the length
  // says nothing about the next driver read, and is dropped.
  void Announce(uint32_t bytes, uint32_t heldAhead) { announced_ = heldAhead == 0 ? bytes : 0; }
  int32_t Fill(uint8_t* dest, uint32_t space, uint32_t waitMs, uint32_t want) {
    const int32_t got = FillFromDriver(driver_, dest, space, waitMs, want, announced_);
    if (got != 0) announced_ = 0;
    return got;
  }

private:
  DriverReads driver_;
  uint32_t announced_ = 0;
};
