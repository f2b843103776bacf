// The scripted port: the far side of the line as the test writes it, on a step clock,
// so exact byte sequences and timings (an answer after 3 s, two answers in one read,
// a write that fails, a refused time-out) can be set up byte for byte. The far side
// answers in two ways, which can be mixed:
// - timed: bytes arrive at chosen times, or when the written text ends with a trigger,
//   or in answer to each written byte; a read returns once it has its count or its
//   time-out has passed, as a real port does;
// - read by read: each read takes the next scripted answer (or times out), for the
//   transports' edge cases that turn on what one read returns.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "link/lserie.h"
#include "tests/support/step_clock.h"

struct WrittenByte {
  uint8_t byte;
  uint32_t at;  // the tick of its write call
};

// What both the port and the test see; its clock is the program's while it lives.
struct PortScript {
  explicit PortScript(uint32_t tickBase) : clock(tickBase) {}

  // Bytes that reach the host `inMs` from now.
  void Arrive(const std::string& bytes, uint32_t inMs = 0);
  // Bytes that reach the host `delayMs` after the written text ends with `trigger`.
  void OnWrite(const std::string& trigger, const std::string& reply, uint32_t delayMs = 0,
               bool repeat = true);
  // The next read returns (as many as it asks for of) `bytes`, `beforeMs` after it began;
  // a further read takes the rest.
  void AnswerRead(const std::vector<uint8_t>& bytes, uint32_t beforeMs = 0);
  // The next `reads` reads time out.
  void SilentReads(int reads = 1);

  std::string WrittenText() const { return writtenText; }
  std::vector<uint8_t> WrittenBytes() const {
    return std::vector<uint8_t>(writtenText.begin(), writtenText.end());
  }
  // Ticks at which the writes of `text` (each byte's first write) began, in order.
  std::vector<uint32_t> TimesOf(const std::string& text) const;
  // Bytes handed over in each write call, failed ones too.
  std::vector<uint32_t> WriteSizes() const;
  bool ReadStepsLeft() const { return !readSteps.empty(); }

  StepClock clock;

  // Bytes the far side answers byte `at` of write call `index` (from 0) with, at once.
  std::function<std::string(size_t index, uint8_t at)> answer;

  // Faults of the port itself.
  int64_t writesBeforeFailure = -1;  // bytes written before writes fail; -1: never
  int failWrite = -1;                // the write call (from 0) that fails; -1: none
  int failWritesFrom = -1;           // every write call from this one on fails; -1: none
  std::vector<uint32_t> accepts;     // bytes each write call takes, in turn, then none; empty: all
  bool refuseTimeouts = false;       // every time-out setting after the open's first fails
  uint32_t error = 0;                // what LastError reports
  uint32_t chatter = 0;              // bytes of noise first: one per read, a millisecond each
  uint8_t part = 2;                  // the bridge's part number

  // What reached the port.
  std::vector<WrittenByte> written;  // bytes written, failed calls left out
  std::string writtenText;
  std::vector<std::string> writes;     // every write call's bytes, failed ones too
  std::vector<uint32_t> writeTimes;    // the tick of each write call
  std::vector<uint32_t> readTimeouts;  // each read time-out set, in order
  uint32_t readTimeoutMs = 0;
  uint32_t reads = 0;

  // The far side's state, for the port.
  struct ReplyRule {
    std::string trigger;  // fires when what was written ends with this
    std::string reply;
    uint32_t delayMs;
    bool fired;
    bool repeat;
  };
  struct ReadStep {
    std::vector<uint8_t> bytes;  // empty: one read that times out
    uint32_t beforeMs;
  };
  std::deque<std::pair<uint32_t, uint8_t>> arrivals;  // tick of arrival, byte; in time order
  std::vector<ReplyRule> rules;
  std::deque<ReadStep> readSteps;
};

// `portName` opens onto the script for the fixture's lifetime; the link is opened at
// 115200 and the step clock is the program's tick source.
class ScriptedLink {
public:
  explicit ScriptedLink(uint32_t tickBase = 1000, const std::string& portName = "COM7");
  ~ScriptedLink();
  ScriptedLink(const ScriptedLink&) = delete;
  ScriptedLink& operator=(const ScriptedLink&) = delete;

  uint32_t Now() { return script->clock.Now(); }

  std::shared_ptr<PortScript> script;
  LSerie link;
  bool opened = false;
};
