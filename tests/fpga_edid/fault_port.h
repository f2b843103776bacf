// A scripted port on a clock of its own, for failures of the port itself (refused
// time-outs, failed writes) that a well-behaved card cannot cause.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/tick.h"
#include "link/lserie.h"
#include "link/port_backend.h"
#include "tests/support/guards.h"
#include "tests/support/null_port.h"
#include "tests/support/step_clock.h"

struct FaultScript {
  bool refuseTimeouts = false;
  int failWrite = -1;       // index of the write call that fails (from 0), -1 none
  int failWritesFrom = -1;  // every write call from this index on fails
  uint32_t error = 0;       // what LastError reports
  uint32_t chatter = 0;     // bytes of noise the far side sends first, one a millisecond
  // Bytes the far side answers byte `at` of write call `index` with.
  std::function<std::string(size_t index, uint8_t at)> answer;
  std::vector<std::string> writes;   // every write call's bytes, failed ones too
  std::vector<uint32_t> writeTimes;  // the clock at each write call
  std::vector<uint32_t> readTimeouts;
};

class FaultPort : public NullPort {
public:
  FaultPort(FaultScript& s, StepClock& clock) : s_(s), clock_(clock) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    if (s_.refuseTimeouts && !s_.readTimeouts.empty()) return false;
    s_.readTimeouts.push_back(t.readConstant);
    timeout_ = t.readConstant;
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    const int index = static_cast<int>(s_.writes.size());
    s_.writes.emplace_back(reinterpret_cast<const char*>(bytes), n);
    s_.writeTimes.push_back(clock_.now);
    if (index == s_.failWrite || (s_.failWritesFrom >= 0 && index >= s_.failWritesFrom)) return -1;
    if (s_.answer) {
      for (uint32_t i = 0; i < n; ++i) {
        for (char c : s_.answer(static_cast<size_t>(index), bytes[i]))
          pending_.push_back(static_cast<uint8_t>(c));
      }
    }
    return static_cast<int32_t>(n);
  }
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    if (s_.chatter > 0 && n > 0) {
      --s_.chatter;
      clock_.now += 1;
      buffer[0] = 'x';
      return 1;
    }
    if (pending_.empty()) {
      clock_.now += timeout_;
      return 0;
    }
    uint32_t got = 0;
    while (got < n && !pending_.empty()) {
      buffer[got++] = pending_.front();
      pending_.pop_front();
    }
    return static_cast<int32_t>(got);
  }
  uint32_t LastError() override { return s_.error; }

private:
  FaultScript& s_;
  StepClock& clock_;
  uint32_t timeout_ = 0;
  std::deque<uint8_t> pending_;
};

// Installs the clock and opens `link` onto a FaultPort for its lifetime.
class FaultWorld {
public:
  explicit FaultWorld(LSerie& link)
      : opener_([this](const char*) { return std::make_unique<FaultPort>(script, clock); }) {
    link.Open8N1("COM9", 115200);
  }

  StepClock clock;
  FaultScript script;

private:
  PortOpenerGuard opener_;
};
