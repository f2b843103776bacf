// A port whose reads follow a script, on a virtual clock: for the exact byte
// sequences and timings of the transport's edge cases.
#pragma once
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "link/lserie.h"
#include "link/port_backend.h"
#include "tests/support/guards.h"
#include "tests/support/null_port.h"
#include "tests/support/sim_world.h"

// Plays a prepared list of receive steps to an LSerie and moves a virtual clock instead of
// waiting, so byte sequences and timeouts are exact. A test queues steps with Answer and Silence
// on a Script it shares with the port. ReadSome consumes that queue from the front, while
// WriteSome collects what was sent or fails on request. ScriptLink ties clock, tick source, port
// opener and LSerie together, and TestFrame and Cat build the bytes to queue.
struct ScriptStep {
  std::vector<uint8_t> bytes;  // empty: one read that times out
  uint32_t beforeMs = 0;       // time that passes before these bytes arrive
};

struct Script {
  std::deque<ScriptStep> steps;
  std::vector<uint8_t> written;
  bool writeFails = false;
  int reads = 0;
  int emptyReads = 0;
};

class ScriptPort : public NullPort {
public:
  ScriptPort(std::shared_ptr<Script> s, VirtualClock* clock) : s_(std::move(s)), clock_(clock) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    timeout_ = t.readConstant;
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    if (s_->writeFails) return -1;
    s_->written.insert(s_->written.end(), bytes, bytes + n);
    return static_cast<int32_t>(n);
  }
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    ++s_->reads;
    // An exhausted script acts like an endless run of silent steps: each read returns 0 and costs
    // a full timeout, or 100 ms when the timeout is 0.
    if (s_->steps.empty() || s_->steps.front().bytes.empty()) {
      if (!s_->steps.empty()) s_->steps.pop_front();
      ++s_->emptyReads;
      clock_->Sleep(timeout_ ? timeout_ : 100);
      return 0;
    }
    ScriptStep& step = s_->steps.front();
    if (step.beforeMs) {
      clock_->Sleep(step.beforeMs);
      // Cleared so that a step read in several pieces is delayed once. Ten bytes read with n = 4
      // arrive as 4, 4 and 2.
      step.beforeMs = 0;
    }
    const uint32_t take = n < step.bytes.size() ? n : static_cast<uint32_t>(step.bytes.size());
    std::memcpy(buffer, step.bytes.data(), take);
    step.bytes.erase(step.bytes.begin(), step.bytes.begin() + take);
    if (step.bytes.empty()) s_->steps.pop_front();
    clock_->Sleep(1);
    return static_cast<int32_t>(take);
  }
  int BridgePartNumber(uint8_t* p) override {
    *p = 2;
    return 0;
  }

private:
  std::shared_ptr<Script> s_;
  VirtualClock* clock_;
  uint32_t timeout_ = 100;
};

// An open LSerie on a script, with the clock installed as the tick source.
class ScriptLink {
public:
  ScriptLink()
      : script(std::make_shared<Script>()),
        opener_([s = script, c = &clock](const char*) { return std::make_unique<ScriptPort>(s, c); }) {
    port.Open8N1("SCRIPT", 115200);
  }
  void Answer(const std::vector<uint8_t>& bytes, uint32_t beforeMs = 0) {
    script->steps.push_back({bytes, beforeMs});
  }
  void Silence(int reads = 1) {
    for (int i = 0; i < reads; ++i) script->steps.push_back({{}, 0});
  }

  VirtualClock clock;
  std::shared_ptr<Script> script;

private:
  TickSourceGuard ticks_{&clock};
  PortOpenerGuard opener_;

public:
  // Declared last, so it is built after the clock and both guards and destroyed before them.
  LSerie port;
};

// An ISP frame written from the byte rule, independent of both codecs.
inline std::vector<uint8_t> TestFrame(std::vector<uint16_t> words, bool withChecksum = true) {
  if (withChecksum) {
    uint16_t sum = 0;
    for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
    // Makes all words add up to 0 modulo 0x10000: 1 and 2 give 0xFFFD.
    words.push_back(static_cast<uint16_t>(0x10000 - sum));
  }
  std::vector<uint8_t> frame = {'=', 'G'};
  for (uint16_t w : words) {
    for (uint8_t b : {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}) {
      const uint8_t c = static_cast<uint8_t>(b + 42);
      // Values that cannot go out bare become 0x3D and the value plus 64: byte 0x13 shifts to 0x3D
      // and is sent as 0x3D 0x7D.
      if (c == 0 || c == 9 || c == 10 || c == 13 || c == 0x3D) {
        frame.push_back(0x3D);
        frame.push_back(static_cast<uint8_t>(c + 64));
      } else {
        frame.push_back(c);
      }
    }
  }
  frame.push_back('\r');
  return frame;
}

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
