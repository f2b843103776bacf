// A scripted port on a clock of its own, for failures of the port itself (refused
// time-outs, failed writes) that a well-behaved card cannot cause.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/lserie.h"
#include "link/port_backend.h"
#include "link/tick.h"

class StepClock : public TickSource {
public:
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 1000;
};

struct FaultScript {
  bool refuseTimeouts = false;
  int failWrite = -1;       // index of the write call that fails (from 0), -1 none
  int failWritesFrom = -1;  // every write call from this index on fails
  uint32_t error = 0;       // what LastError reports
  uint32_t chatter = 0;     // bytes of noise the far side sends first, one a millisecond
  // Bytes the far side answers byte `at` of write call `index` with.
  std::function<std::string(size_t index, uint8_t at)> answer;
  std::vector<std::string> writes;  // every write call's bytes, failed ones too
  std::vector<uint32_t> writeTimes;  // the clock at each write call
  std::vector<uint32_t> readTimeouts;
};

class FaultPort : public PortBackend {
public:
  FaultPort(FaultScript& s, StepClock& clock) : s_(s), clock_(clock) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    if (s_.refuseTimeouts && !s_.readTimeouts.empty()) return false;
    s_.readTimeouts.push_back(t.readConstant);
    timeout_ = t.readConstant;
    return true;
  }
  bool SetQueues(uint32_t, uint32_t) override { return true; }
  bool GetLine(LineSettings& line) override {
    line = line_;
    return true;
  }
  bool SetLine(const LineSettings& line) override {
    line_ = line;
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    const int index = static_cast<int>(s_.writes.size());
    s_.writes.emplace_back(reinterpret_cast<const char*>(bytes), n);
    s_.writeTimes.push_back(clock_.now);
    if (index == s_.failWrite || (s_.failWritesFrom >= 0 && index >= s_.failWritesFrom)) return -1;
    if (s_.answer) {
      for (uint32_t i = 0; i < n; ++i) {
        for (char c : s_.answer(static_cast<size_t>(index), bytes[i])) pending_.push_back(static_cast<uint8_t>(c));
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
  bool SetRts(bool) override { return true; }
  bool SetDtr(bool) override { return true; }
  int BridgeWriteLatch(uint8_t, uint8_t) override { return 0; }
  int BridgePartNumber(uint8_t*) override { return 0; }
  uint32_t LastError() override { return s_.error; }

private:
  FaultScript& s_;
  StepClock& clock_;
  uint32_t timeout_ = 0;
  LineSettings line_;
  std::deque<uint8_t> pending_;
};

// Installs the clock and opens `link` onto a FaultPort for its lifetime.
class FaultWorld {
public:
  explicit FaultWorld(LSerie& link) : previous_(SetTickSource(&clock)) {
    SetPortOpener([this](const char*) { return std::make_unique<FaultPort>(script, clock); });
    link.Open8N1("COM9", 115200);
  }
  ~FaultWorld() {
    SetPortOpener(PortOpener());
    SetTickSource(previous_);
  }
  FaultWorld(const FaultWorld&) = delete;
  FaultWorld& operator=(const FaultWorld&) = delete;

  StepClock clock;
  FaultScript script;

private:
  TickSource* previous_;
};
