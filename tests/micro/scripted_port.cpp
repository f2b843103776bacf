/*
 * Plays the far end of a serial link in virtual time. Written bytes are logged and matched against
 * reply rules, and the replies are queued with a due tick that reads wait for. The fixture
 * installs an opener that gives the port the same shared ReplayLine the test holds, so rules and
 * arrivals set by the test reach the port at once. In this code the clock moves only inside a
 * waiting read.
 */
#include "tests/micro/scripted_port.h"

#include <algorithm>

#include "tests/support/null_port.h"

namespace {

class ReplayPort : public NullPort {
public:
  explicit ReplayPort(std::shared_ptr<ReplayLine> line) : line_(std::move(line)) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    line_->readTimeoutMs = t.readConstant;
    return true;
  }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override;
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override;
  int BridgePartNumber(uint8_t* partNumber) override {
    *partNumber = 2;
    return 0;
  }

private:
  std::shared_ptr<ReplayLine> line_;
};

bool EndsWithText(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

int32_t ReplayPort::WriteSome(const uint8_t* bytes, uint32_t n) {
  ReplayLine& l = *line_;
  l.writeSizes.push_back(n);
  for (uint32_t i = 0; i < n; ++i) {
    // The budget counts bytes, not calls: with 2 left, a three-byte write logs two and returns -1
    // at the third. A negative budget skips both tests and never runs out.
    if (l.writesBeforeFailure == 0) return -1;
    if (l.writesBeforeFailure > 0) --l.writesBeforeFailure;
    l.written.push_back({bytes[i], l.clock.Now()});
    l.writtenText += static_cast<char>(bytes[i]);
    const std::string& text = l.writtenText;
    for (ReplyRule& r : l.rules) {
      if ((r.fired && !r.repeat) || !EndsWithText(text, r.trigger)) continue;
      r.fired = true;
      l.Arrive(r.reply, r.delayMs);
    }
  }
  return static_cast<int32_t>(n);
}

// Returns as soon as `n` bytes are in, or after the read time-out with what came.
int32_t ReplayPort::ReadSome(uint8_t* buffer, uint32_t n) {
  ReplayLine& l = *line_;
  ++l.reads;
  const uint32_t start = l.clock.Now();
  uint32_t got = 0;
  for (;;) {
    // The signed difference survives a wrap of the tick: an arrival at 5 seen from 0xFFFFFFF0 is
    // 21 ms ahead, not long past.
    while (got < n && !l.arrivals.empty() &&
           static_cast<int32_t>(l.arrivals.front().first - l.clock.Now()) <= 0) {
      buffer[got++] = l.arrivals.front().second;
      l.arrivals.pop_front();
    }
    const uint32_t elapsed = l.clock.Now() - start;
    if (got >= n || elapsed >= l.readTimeoutMs) return static_cast<int32_t>(got);
    // Jump to the deadline or the next arrival, whichever is nearer. Due bytes were taken above,
    // so the step is never zero.
    uint32_t step = l.readTimeoutMs - elapsed;
    if (!l.arrivals.empty()) {
      const uint32_t until = l.arrivals.front().first - l.clock.Now();
      if (until < step) step = until;
    }
    l.clock.Advance(step);
  }
}

}  // namespace

void ReplayLine::Arrive(const std::string& bytes, uint32_t inMs) {
  const uint32_t at = clock.Now() + inMs;
  for (char c : bytes) {
    // Keep arrivals in time order.
    auto pos = std::find_if(arrivals.begin(), arrivals.end(), [at](const std::pair<uint32_t, uint8_t>& a) {
      return static_cast<int32_t>(a.first - at) > 0;
    });
    // Going in before the first strictly later arrival keeps bytes with the same tick in the order
    // they were queued.
    arrivals.insert(pos, {at, static_cast<uint8_t>(c)});
  }
}

void ReplayLine::OnWrite(const std::string& trigger, const std::string& reply, uint32_t delayMs,
                         bool repeat) {
  rules.push_back({trigger, reply, delayMs, false, repeat});
}

std::string ReplayLine::WrittenText() const { return writtenText; }

std::vector<uint32_t> ReplayLine::TimesOf(const std::string& text) const {
  std::vector<uint32_t> times;
  const std::string all = WrittenText();
  // Both logs grow by one entry per byte, so a position in the text also indexes the written
  // bytes.
  for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) {
    times.push_back(written[pos].at);
  }
  return times;
}

ReplayFixture::ReplayFixture(uint32_t tickBase) : line(std::make_shared<ReplayLine>(tickBase)) {
  std::shared_ptr<ReplayLine> l = line;
  SetPortOpener([l](const char* name) -> std::unique_ptr<PortBackend> {
    if (std::string(name) != "COM7") return nullptr;
    return std::make_unique<ReplayPort>(l);
  });
  link.Open8N1("COM7", 115200);
}

ReplayFixture::~ReplayFixture() {
  link.Close();
  SetPortOpener(PortOpener());
}
