// A port with a replayed card: bytes arrive at chosen virtual times, or in reply
// to what was written, so exact timings ("answer after 3 s", "two answers in one
// read", a failing write) can be set up byte for byte.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/tick.h"
#include "link/lserie.h"
#include "micro/micro_pgm.h"
#include "tests/support/step_clock.h"

struct WrittenByte {
  uint8_t byte;
  uint32_t at;
};

struct ReplyRule {
  std::string trigger;  // fires when what was written ends with this
  std::string reply;
  uint32_t delayMs;
  bool fired = false;
  bool repeat;
};

// What both the port and the test see; its clock is the program's while it lives.
struct ReplayLine {
  explicit ReplayLine(uint32_t base) : clock(base) {}
  StepClock clock;
  std::deque<std::pair<uint32_t, uint8_t>> arrivals;  // tick of arrival, byte
  std::vector<WrittenByte> written;
  std::string writtenText;
  std::vector<uint32_t> writeSizes;  // bytes handed over in each write call
  std::vector<ReplyRule> rules;
  int64_t writesBeforeFailure = -1;  // -1: writes never fail
  uint32_t readTimeoutMs = 0;
  uint32_t reads = 0;

  // Bytes that reach the host `inMs` from now.
  void Arrive(const std::string& bytes, uint32_t inMs = 0);
  // Bytes that reach the host `delayMs` after the written text ends with `trigger`.
  void OnWrite(const std::string& trigger, const std::string& reply, uint32_t delayMs = 0,
               bool repeat = true);
  std::string WrittenText() const;
  // Ticks at which the writes of `text` (each byte's first write) began, in order.
  std::vector<uint32_t> TimesOf(const std::string& text) const;
};

// An opener for "COM7", the port opened and a MicroPgm on it.
class ReplayFixture {
public:
  explicit ReplayFixture(uint32_t tickBase = 1000);
  ~ReplayFixture();
  ReplayFixture(const ReplayFixture&) = delete;
  ReplayFixture& operator=(const ReplayFixture&) = delete;

  uint32_t Now() { return line->clock.Now(); }
  std::shared_ptr<ReplayLine> line;
  LSerie link;
  MicroPgm pgm{&link};
};
