/*
 * Tests a buffer that gathers small writes into packets, and the port built around it. The first
 * table runs WriteBehind alone against a scripted Driver and compares the size of each driver call
 * and the bytes that came out. The later tests put a LoggedPort under WriteBehindPort, directly or
 * behind an LSerie, and compare the log, whose write entries carry the clock's tick. Much of it
 * concerns failures: a write that was only held has already returned success, so its loss has to
 * appear at a later call.
 */
#include "link/write_behind.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/delay.h"
#include "link/lserie.h"
#include "link/write_behind_port.h"
#include "tests/support/capture_console.h"
#include "tests/support/guards.h"
#include "tests/support/step_clock.h"

namespace {
// Outside the other script values: -1 is a failure, and 0 and above are byte counts.
constexpr int32_t kAll = -2;

// The driver's side: each call takes what the script says (kAll: everything, -1: a
// failure); once the script is used up it takes everything.
struct Driver {
  std::vector<int32_t> script;
  std::vector<uint32_t> calls;     // bytes offered by each call
  std::vector<uint8_t> delivered;  // bytes taken, in order

  // The sink refers to this Driver, which must outlive it. A new sink is made for each step, but
  // the place in the script is the number of calls so far, so the script carries on.
  WriteBehind::Sink Sink() {
    return [this](const uint8_t* bytes, uint32_t n) -> int32_t {
      const size_t i = calls.size();
      calls.push_back(n);
      const int32_t take = i < script.size() ? script[i] : kAll;
      if (take == -1) return -1;
      // The count is capped at what was offered. With the script 10, 10, 10 and 50 bytes, the
      // calls offer 50, 40 and 30; the fourth finds the script used up and takes the last 20.
      const uint32_t k = take == kAll || static_cast<uint32_t>(take) > n ? n : static_cast<uint32_t>(take);
      delivered.insert(delivered.end(), bytes, bytes + k);
      return static_cast<int32_t>(k);
    };
  }
};

// 'w': write n fresh bytes, `times` times, each expected to return `result`; 'f': flush.
struct Step {
  char op;
  uint32_t n;
  int times;
  // Looked at for 'w' only; a flush step uses just `times`.
  int32_t result;
};
}  // namespace

TEST(WriteBehind, PassesBytesOnInOrderOnceEach) {
  struct Case {
    const char* what;
    std::vector<int32_t> script;
    std::vector<Step> steps;
    std::vector<uint32_t> calls;
    size_t delivered;
  };
  // The rows rest on a packet of 64 bytes. 130 single bytes give two calls of 64 and leave 2 for
  // the flush. With 10 bytes held, a write of 60 would make 70, so the 10 go out first and the 60
  // are held in their place.
  const std::vector<Case> cases = {
      {"nothing goes out before a packet's worth is in", {}, {{'w', 1, 63, 1}}, {}, 0},
      {"a packet's worth goes out at once", {}, {{'w', 1, 64, 1}}, {64}, 64},
      {"single bytes keep their order across packets",
       {},
       {{'w', 1, 130, 1}, {'f', 0, 1, 0}},
       {64, 64, 2},
       130},
      {"a packet's worth or more with nothing held goes out as it came",
       {},
       {{'w', 200, 1, 200}},
       {200},
       200},
      {"held bytes go first when a write does not fit",
       {},
       {{'w', 10, 1, 10}, {'w', 60, 1, 60}, {'f', 0, 1, 0}},
       {10, 60},
       70},
      {"a flush with nothing held calls nobody", {}, {{'f', 0, 2, 0}}, {}, 0},
      {"a driver that takes part is called again for the rest",
       {10, 10, 10},
       {{'w', 50, 1, 50}, {'f', 0, 1, 0}},
       {50, 40, 30, 20},
       50},
      {"a failure filling the packet drops it and shows at the next write, once",
       {-1},
       {{'w', 1, 64, 1}, {'w', 1, 1, -1}, {'w', 1, 1, 1}, {'f', 0, 1, 0}},
       {64, 1},
       1},
      {"a failure making room shows in that write",
       {-1},
       {{'w', 10, 1, 10}, {'w', 60, 1, -1}, {'w', 60, 1, 60}},
       {10},
       0},
      {"a failed flush shows at the next write, once",
       {-1},
       {{'w', 5, 1, 5}, {'f', 0, 1, 0}, {'w', 1, 1, -1}, {'w', 1, 1, 1}, {'f', 0, 1, 0}},
       {5, 1},
       1},
      {"a failed pass-through write is reported at once",
       {-1},
       {{'w', 64, 1, -1}, {'w', 64, 1, 64}},
       {64, 64},
       64},
      {"a line that takes nothing keeps the bytes and blocks no call",
       {0, 0, 0, 0},
       {{'w', 1, 64, 1},
        {'w', 1, 1, 0},
        {'f', 0, 1, 0},
        {'w', 1, 1, 0},
        {'f', 0, 1, 0},
        {'w', 1, 1, 1},
        {'f', 0, 1, 0}},
       {64, 64, 64, 64, 64, 1},
       65},
  };
  // In the last row the driver takes nothing four times: at the 64th byte, at the next write, at a
  // flush and at another write. Both of those writes return 0 and keep the 64 held bytes. The
  // second flush delivers them, after which one more byte is accepted and flushed, 65 in all.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Driver driver{c.script, {}, {}};
    WriteBehind behind;
    // Bytes are numbered from 0 in each row. No row gets past 200 bytes, so the counter does not
    // wrap and the check for climbing values holds.
    uint8_t next = 0;
    for (const Step& s : c.steps) {
      for (int i = 0; i < s.times; ++i) {
        if (s.op == 'f') {
          // A flush reports nothing here; its failure is seen in the result of the next write
          // step.
          behind.Flush(driver.Sink());
          continue;
        }
        std::vector<uint8_t> bytes(s.n);
        for (uint8_t& b : bytes) b = next++;
        const int32_t result = behind.Write(bytes.data(), s.n, driver.Sink());
        ASSERT_EQ(s.result, result);
        // Bytes not taken are offered again by the caller: number them again.
        next = static_cast<uint8_t>(next - s.n + static_cast<uint32_t>(result > 0 ? result : 0));
      }
    }
    // Sizes offered, not sizes taken: a driver that takes part of a packet shows up as shrinking
    // entries.
    EXPECT_EQ(c.calls, driver.calls);
    ASSERT_EQ(c.delivered, driver.delivered.size());
    // In order and none twice: what came out climbs strictly (dropped bytes leave gaps).
    for (size_t i = 1; i < driver.delivered.size(); ++i)
      EXPECT_LT(driver.delivered[i - 1], driver.delivered[i]);
  }
}

namespace {
// A driver port that logs each call; its writes fail while `failing` is set.
struct LoggedPort : PortBackend {
  // The log belongs to the test, so it can still be read after the port is destroyed.
  explicit LoggedPort(std::vector<std::string>* calls) : log(calls) {}
  // Logged so that a test can see whether the held bytes were written before the driver went away.
  ~LoggedPort() override { log->push_back("closed"); }
  bool Note(const char* call) {
    log->push_back(call);
    return true;
  }
  bool SetTimeouts(const PortTimeouts&) override { return Note("SetTimeouts"); }
  bool SetQueues(uint32_t, uint32_t) override { return Note("SetQueues"); }
  bool GetLine(LineSettings&) override { return Note("GetLine"); }
  bool SetLine(const LineSettings&) override { return Note("SetLine"); }
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    // The tick is part of the entry, so a write that comes late differs from one that comes in
    // time.
    log->push_back("write " + std::string(reinterpret_cast<const char*>(bytes), n) + " at " +
                   std::to_string(GetTick()));
    if (!failing) return static_cast<int32_t>(n);
    // Kept after `failing` is cleared, so Gone() stays true from the first failed write on.
    lastError = 31;
    return -1;
  }
  int32_t ReadSome(uint8_t*, uint32_t) override {
    Note("ReadSome");
    return 0;
  }
  bool SetRts(bool) override { return Note("SetRts"); }
  bool SetDtr(bool) override { return Note("SetDtr"); }
  int BridgeWriteLatch(uint8_t, uint8_t) override {
    Note("BridgeWriteLatch");
    return 0;
  }
  int BridgePartNumber(uint8_t*) override {
    Note("BridgePartNumber");
    return 0;
  }
  uint32_t LastError() override { return lastError; }
  bool Gone() override { return lastError != 0; }

  std::vector<std::string>* log;
  bool failing = false;
  uint32_t lastError = 0;
};

int32_t WriteText(PortBackend& port, const char* text) {
  return port.WriteSome(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)));
}
}  // namespace

TEST(WriteBehindPort, HeldBytesGoOutBeforeEveryOtherCall) {
  struct Case {
    const char* call;
    bool (*run)(PortBackend&);
  };
  // One row for each call that is not a write. The lambdas capture nothing, which lets them be
  // stored as plain function pointers.
  const std::vector<Case> cases = {
      {"SetTimeouts", [](PortBackend& p) { return p.SetTimeouts(PortTimeouts{}); }},
      {"SetQueues", [](PortBackend& p) { return p.SetQueues(8192, 8192); }},
      {"GetLine",
       [](PortBackend& p) {
         LineSettings l;
         return p.GetLine(l);
       }},
      {"SetLine", [](PortBackend& p) { return p.SetLine(LineSettings{}); }},
      {"ReadSome",
       [](PortBackend& p) {
         uint8_t b;
         return p.ReadSome(&b, 1) == 0;
       }},
      {"SetRts", [](PortBackend& p) { return p.SetRts(true); }},
      {"SetDtr", [](PortBackend& p) { return p.SetDtr(false); }},
      {"BridgeWriteLatch", [](PortBackend& p) { return p.BridgeWriteLatch(3, 3) == 0; }},
      {"BridgePartNumber",
       [](PortBackend& p) {
         uint8_t n;
         return p.BridgePartNumber(&n) == 0;
       }},
  };
  StepClock clock(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    std::vector<std::string> log;
    {
      WriteBehindPort port(std::make_unique<LoggedPort>(&log));
      ASSERT_EQ(1, WriteText(port, "a"));
      ASSERT_EQ(2, WriteText(port, "bc"));
      // Three bytes in two writes stay below a packet, so the driver has seen nothing yet.
      EXPECT_TRUE(log.empty());
      EXPECT_TRUE(c.run(port));
      // The two writes reach the driver joined as one, ahead of the call that forced them out.
      EXPECT_EQ((std::vector<std::string>{"write abc at 0", c.call}), log);
      // Left held on purpose: the end of the block destroys the port, which must write it before
      // the driver is closed.
      ASSERT_EQ(1, WriteText(port, "d"));
    }
    EXPECT_EQ((std::vector<std::string>{"write abc at 0", c.call, "write d at 0", "closed"}), log);
  }
}

TEST(WriteBehindPort, AFailedFlushShowsAtTheNextCallOnly) {
  struct Case {
    const char* what;
    bool viaFlushWrites;  // else the failure comes in the flush before a read
  };
  for (const Case c : {Case{"flush before a read", false}, Case{"flush before a wait", true}}) {
    SCOPED_TRACE(c.what);
    StepClock clock(0);
    std::vector<std::string> log;
    auto owned = std::make_unique<LoggedPort>(&log);
    // Ownership moves to the port below; the pointer stays good because the port lives to the end
    // of the loop body.
    LoggedPort* driver = owned.get();
    WriteBehindPort port(std::move(owned));
    ASSERT_EQ(3, WriteText(port, "abc"));
    driver->failing = true;
    uint8_t b = 0;
    if (c.viaFlushWrites) {
      port.FlushWrites();
      // The write that reports the earlier failure does not take its own byte: no "d" appears in
      // the log afterwards.
      EXPECT_EQ(-1, WriteText(port, "d"));
    } else {
      // The read fails without reaching the driver, so the log holds only the ReadSome of the
      // later, successful call.
      EXPECT_EQ(-1, port.ReadSome(&b, 1));
    }
    EXPECT_EQ(31u, port.LastError());
    EXPECT_TRUE(port.Gone());
    driver->failing = false;
    EXPECT_EQ(0, port.ReadSome(&b, 1));
    // The failed bytes are not offered again.
    EXPECT_EQ((std::vector<std::string>{"write abc at 0", "ReadSome"}), log);
  }
}

// Bytes written before a wait are on the wire when it begins, not when it ends.
TEST(WriteBehindPort, BytesGoOutBeforeTheProgramWaits) {
  struct Case {
    const char* wait;
    void (*run)(LSerie&);
  };
  const std::vector<Case> cases = {
      {"Delay", [](LSerie&) { Delay(500); }},
      {"SleepMs", [](LSerie&) { SleepMs(100); }},
      {"ReadKey", [](LSerie&) { ReadKey(); }},
      {"Close", [](LSerie& serie) { serie.Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    StepClock clock(0);
    CaptureConsole console;
    // Gives ReadKey a key to return with.
    console.PushKeys("k");
    std::vector<std::string> log;
    PortOpenerGuard opener([&log](const char*) {
      return std::make_unique<WriteBehindPort>(std::make_unique<LoggedPort>(&log));
    });
    LSerie serie;
    ASSERT_TRUE(serie.Open8N1("COM7", 115200));
    // Opening the port logs its own setup calls; only what follows the write matters.
    log.clear();
    // Set just before the write. Had the byte gone out after a wait that moved the clock, its
    // entry would carry a later tick.
    clock.now = 7;
    ASSERT_EQ(1, serie.Write(1, "x", 1));
    c.run(serie);
    ASSERT_FALSE(log.empty());
    // Only the first entry is compared, as Close may go on to log more.
    EXPECT_EQ("write x at 7", log.front());
  }
}

// The end of a message puts the held bytes on the wire at once, and a driver that
// refuses them shows there, as a write failure, instead of at the read of the answer.
TEST(WriteBehindPort, AMessageEndsOnTheWireAndTellsItsFailure) {
  struct Case {
    const char* name;
    bool failing;
    bool viaSend;  // else Write, then Sent
  };
  for (const Case c : {Case{"Sent, driver takes it", false, false}, Case{"Sent, driver fails", true, false},
                       Case{"Send, driver takes it", false, true}, Case{"Send, driver fails", true, true}}) {
    SCOPED_TRACE(c.name);
    StepClock clock(0);
    std::vector<std::string> log;
    // Filled in by the opener, so it can be used only after the port has been opened.
    LoggedPort* driver = nullptr;
    PortOpenerGuard opener([&](const char*) {
      auto owned = std::make_unique<LoggedPort>(&log);
      driver = owned.get();
      return std::make_unique<WriteBehindPort>(std::move(owned));
    });
    LSerie serie;
    ASSERT_TRUE(serie.Open8N1("COM7", 115200));
    log.clear();
    driver->failing = c.failing;
    clock.now = 3;
    bool sent = false;
    // Send does in one call what Write followed by Sent does in two, and both ways must give the
    // same log and error.
    if (c.viaSend) {
      sent = serie.Send(3, "abc") == 3;
    } else {
      ASSERT_EQ(3, serie.Write(3, "abc", 1));
      EXPECT_TRUE(log.empty());
      sent = serie.Sent();
    }
    EXPECT_EQ(!c.failing, sent);
    // One entry in the failing cases too: the refused bytes are not tried again.
    EXPECT_EQ((std::vector<std::string>{"write abc at 3"}), log);
    // The driver's error code stays for the writer's message.
    EXPECT_EQ(c.failing ? 31u : 0u, serie.LastError());
  }
}
