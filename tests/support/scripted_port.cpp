#include "tests/support/scripted_port.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "tests/support/null_port.h"

namespace {

bool EndsWithText(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

class ScriptedPort : public NullPort {
public:
  explicit ScriptedPort(std::shared_ptr<PortScript> script) : s_(std::move(script)) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    if (s_->refuseTimeouts && !s_->readTimeouts.empty()) return false;
    s_->readTimeouts.push_back(t.readConstant);
    s_->readTimeoutMs = t.readConstant;
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override;
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override;
  int BridgePartNumber(uint8_t* partNumber) override {
    *partNumber = s_->part;
    return 0;
  }
  uint32_t LastError() override { return s_->error; }

private:
  int32_t ReadStep(uint8_t* buffer, uint32_t n);
  std::shared_ptr<PortScript> s_;
};

int32_t ScriptedPort::WriteSome(const uint8_t* bytes, uint32_t n) {
  PortScript& s = *s_;
  const int index = static_cast<int>(s.writes.size());
  s.writes.emplace_back(reinterpret_cast<const char*>(bytes), n);
  s.writeTimes.push_back(s.clock.Now());
  if (index == s.failWrite || (s.failWritesFrom >= 0 && index >= s.failWritesFrom)) return -1;
  uint32_t take = n;
  if (!s.accepts.empty()) {
    const size_t i = static_cast<size_t>(index);
    take = i < s.accepts.size() ? std::min(s.accepts[i], n) : 0;
  }
  for (uint32_t i = 0; i < take; ++i) {
    if (s.writesBeforeFailure == 0) return -1;
    if (s.writesBeforeFailure > 0) --s.writesBeforeFailure;
    s.written.push_back({bytes[i], s.clock.Now()});
    s.writtenText += static_cast<char>(bytes[i]);
    for (PortScript::ReplyRule& r : s.rules) {
      if ((r.fired && !r.repeat) || !EndsWithText(s.writtenText, r.trigger)) continue;
      r.fired = true;
      s.Arrive(r.reply, r.delayMs);
    }
    if (s.answer) s.Arrive(s.answer(static_cast<size_t>(index), bytes[i]));
  }
  return static_cast<int32_t>(take);
}

// The next scripted answer, whole or as much of it as the read asks for.
int32_t ScriptedPort::ReadStep(uint8_t* buffer, uint32_t n) {
  PortScript& s = *s_;
  PortScript::ReadStep& step = s.readSteps.front();
  if (step.bytes.empty()) {
    s.readSteps.pop_front();
    s.clock.Sleep(s.readTimeoutMs ? s.readTimeoutMs : 100);
    return 0;
  }
  if (step.beforeMs) {
    s.clock.Sleep(step.beforeMs);
    step.beforeMs = 0;
  }
  const uint32_t take = n < step.bytes.size() ? n : static_cast<uint32_t>(step.bytes.size());
  std::memcpy(buffer, step.bytes.data(), take);
  step.bytes.erase(step.bytes.begin(), step.bytes.begin() + take);
  if (step.bytes.empty()) s.readSteps.pop_front();
  s.clock.Sleep(1);
  return static_cast<int32_t>(take);
}

// Returns as soon as `n` bytes are in, or after the read time-out with what came.
int32_t ScriptedPort::ReadSome(uint8_t* buffer, uint32_t n) {
  PortScript& s = *s_;
  ++s.reads;
  if (s.chatter > 0 && n > 0) {
    --s.chatter;
    s.clock.Advance(1);
    buffer[0] = 'x';
    return 1;
  }
  if (!s.readSteps.empty()) return ReadStep(buffer, n);
  StepClock& clock = s.clock;
  const uint32_t start = clock.Now();
  uint32_t got = 0;
  for (;;) {
    while (got < n && !s.arrivals.empty() &&
           static_cast<int32_t>(s.arrivals.front().first - clock.Now()) <= 0) {
      buffer[got++] = s.arrivals.front().second;
      s.arrivals.pop_front();
    }
    const uint32_t elapsed = clock.Now() - start;
    if (got >= n || elapsed >= s.readTimeoutMs) return static_cast<int32_t>(got);
    uint32_t step = s.readTimeoutMs - elapsed;
    if (!s.arrivals.empty()) {
      const uint32_t until = s.arrivals.front().first - clock.Now();
      if (until < step) step = until;
    }
    clock.Advance(step);
  }
}

}  // namespace

void PortScript::Arrive(const std::string& bytes, uint32_t inMs) {
  const uint32_t at = clock.Now() + inMs;
  for (char c : bytes) {
    // In time order, after the bytes due at the same tick; mostly at the end.
    auto pos = arrivals.end();
    while (pos != arrivals.begin() && static_cast<int32_t>(std::prev(pos)->first - at) > 0) --pos;
    arrivals.insert(pos, {at, static_cast<uint8_t>(c)});
  }
}

void PortScript::OnWrite(const std::string& trigger, const std::string& reply, uint32_t delayMs,
                         bool repeat) {
  rules.push_back({trigger, reply, delayMs, false, repeat});
}

void PortScript::AnswerRead(const std::vector<uint8_t>& bytes, uint32_t beforeMs) {
  readSteps.push_back({bytes, beforeMs});
}

void PortScript::SilentReads(int count) {
  for (int i = 0; i < count; ++i) readSteps.push_back({{}, 0});
}

std::vector<uint32_t> PortScript::TimesOf(const std::string& text) const {
  std::vector<uint32_t> times;
  for (size_t pos = writtenText.find(text); pos != std::string::npos; pos = writtenText.find(text, pos + 1)) {
    times.push_back(written[pos].at);
  }
  return times;
}

std::vector<uint32_t> PortScript::WriteSizes() const {
  std::vector<uint32_t> sizes;
  for (const std::string& w : writes) sizes.push_back(static_cast<uint32_t>(w.size()));
  return sizes;
}

ScriptedLink::ScriptedLink(uint32_t tickBase, const std::string& portName)
    : script(std::make_shared<PortScript>(tickBase)) {
  std::shared_ptr<PortScript> s = script;
  SetPortOpener([s, portName](const char* name) -> std::unique_ptr<PortBackend> {
    if (!name || portName != name) return nullptr;
    return std::make_unique<ScriptedPort>(s);
  });
  opened = link.Open8N1(portName.c_str(), 115200);
}

ScriptedLink::~ScriptedLink() {
  link.Close();
  SetPortOpener(PortOpener());
}
