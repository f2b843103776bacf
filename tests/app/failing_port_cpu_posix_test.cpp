// The waits that count a failed read as an empty one, on a port that fails every read
// at once but is still there, on the real clock: they wait out their time, without
// spinning. The "=M" wait once made 60,000 reads in 60 s on such a port.
#include <gtest/gtest.h>

#include <time.h>

#include <memory>

#include "core/interrupt.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "vxp/viper_pgm.h"

namespace {

// A port on which everything succeeds except reading: ReadSome returns -1 at once instead of
// waiting for the time-out, so a caller that merely tries again would spin.
class FailingReads : public PortBackend {
public:
  // The counter belongs to Measure, because the port owns this object and may destroy it first.
  explicit FailingReads(int* reads) : reads_(reads) {}
  bool SetTimeouts(const PortTimeouts&) override { return true; }
  bool SetQueues(uint32_t, uint32_t) override { return true; }
  bool GetLine(LineSettings& line) override {
    line.baud = 115200;
    return true;
  }
  bool SetLine(const LineSettings&) override { return true; }
  int32_t WriteSome(const uint8_t*, uint32_t n) override { return static_cast<int32_t>(n); }
  int32_t ReadSome(uint8_t*, uint32_t) override {
    ++*reads_;
    return -1;
  }
  bool SetRts(bool) override { return true; }
  bool SetDtr(bool) override { return true; }
  int BridgeWriteLatch(uint8_t, uint8_t) override { return 0; }
  int BridgePartNumber(uint8_t* part) override {
    *part = 2;
    return 0;
  }
  uint32_t LastError() override { return 22; }

private:
  int* reads_;
};

// Processor time of the whole process, which stands still while it sleeps.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Measured {
  uint32_t wallMs;
  // 1.0 is one core fully busy.
  double cpuShare;
  int reads;
};

// Opens a failing port, runs `wait` on it and measures time and reads. The opener refers to the
// local `reads`, so it has to be replaced before returning.
template <typename Wait>
Measured Measure(Wait wait) {
  int reads = 0;
  SetPortOpener([&reads](const char*) { return std::make_unique<FailingReads>(&reads); });
  LSerie port;
  EXPECT_TRUE(port.Open8N1("COM7", 115200));
  port.SetTimeout(100);
  // Leaves out any reads made while opening.
  reads = 0;
  const uint32_t start = GetTick();
  const double cpuStart = CpuSeconds();
  wait(port);
  const double cpu = CpuSeconds() - cpuStart;
  const uint32_t wall = GetTick() - start;
  EXPECT_FALSE(port.Lost());
  port.Close();
  SetPortOpener(PortOpener());
  // 0.05 s of processor time over 2000 ms gives 0.025. A wall time of 0 gives 1.0, which fails the
  // limit instead of dividing by zero.
  return {wall, wall ? cpu * 1000.0 / wall : 1.0, reads};
}

TEST(FailingPortWaits, CommandChannelAnswerWaitsItsTwoSeconds) {
  ClearInterrupt();
  CaptureConsole console;
  const Measured m = Measure([](LSerie& port) {
    MicroPgm pgm(&port);
    char answer[128];
    EXPECT_EQ(2, pgm.ReadAnswer(answer));
  });
  EXPECT_GE(m.wallMs, 2000u);
  EXPECT_LT(m.wallMs, 2600u);
  // 2000 ms at 100 ms each are 20 reads; 5 more are allowed.
  EXPECT_LE(m.reads, 25) << "one read per 100 ms time-out";
  EXPECT_LT(m.cpuShare, 0.05);
}

TEST(FailingPortWaits, MicroAcknowledgementWaitsItsTenSeconds) {
  ClearInterrupt();
  CaptureConsole console;
  const Measured m = Measure([](LSerie& port) {
    ViperPgm viper(&port);
    EXPECT_EQ(4, viper.ReadMicroAnswer());
  });
  EXPECT_GE(m.wallMs, 10000u);
  EXPECT_LT(m.wallMs, 11000u);
  // 10000 ms make 100 reads, with 10 to spare.
  EXPECT_LE(m.reads, 110) << "one read per 100 ms time-out";
  EXPECT_LT(m.cpuShare, 0.05);
}

}  // namespace
