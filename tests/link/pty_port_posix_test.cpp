#include <poll.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <thread>

#include "link/lserie.h"
#include "tests/link/pty_fixture.h"

using Clock = std::chrono::steady_clock;

std::vector<uint8_t> PtyTest::Receive(size_t n) const {
  std::vector<uint8_t> got;
  const auto t0 = Clock::now();
  while (got.size() < n && MsSince(t0) < 2000) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t buf[512];
    const ssize_t k = read(master_, buf, sizeof buf);
    if (k > 0) got.insert(got.end(), buf, buf + k);
  }
  return got;
}

namespace {
std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> v(256);
  for (int i = 0; i < 256; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return v;
}
}  // namespace

TEST_F(PtyTest, Open8N1GivesARaw8N1LineAtTheRate) {
  termios before = Remote();
  before.c_iflag |= IXON | IXOFF | ICRNL;
  before.c_cflag |= CRTSCTS | CSTOPB | PARENB;
  before.c_lflag |= ICANON | ECHO;
  SetRemote(before);

  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  const termios t = Remote();
  EXPECT_EQ(B115200, cfgetospeed(&t));
  EXPECT_EQ(B115200, cfgetispeed(&t));
  EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
  EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
  EXPECT_EQ(static_cast<tcflag_t>(CLOCAL | CREAD), t.c_cflag & (CLOCAL | CREAD));
  EXPECT_EQ(0u, t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_EQ(0u, t.c_oflag & OPOST);
  EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
  EXPECT_EQ(0, t.c_cc[VMIN]);
  EXPECT_EQ(0, t.c_cc[VTIME]);
  EXPECT_EQ(115200u, port.BaudRate());
}

TEST_F(PtyTest, OpenSetsStopBitsOrKeepsThemForOddValues) {
  struct Case {
    bool cstopbBefore;
    float stopBits;
    bool cstopbAfter;
  } cases[] = {
      {false, 2.0f, true},   {true, 1.0f, false}, {true, 1.25f, true},
      {false, 1.25f, false}, {true, 1.75f, true},
  };
  for (const auto& c : cases) {
    termios before = Remote();
    if (c.cstopbBefore) {
      before.c_cflag |= CSTOPB;
    } else {
      before.c_cflag &= static_cast<tcflag_t>(~CSTOPB);
    }
    SetRemote(before);
    LSerie port;
    EXPECT_TRUE(port.Open("COM7", 9600, 8, 0, c.stopBits)) << c.stopBits;
    const termios t = Remote();
    EXPECT_EQ(c.cstopbAfter, (t.c_cflag & CSTOPB) != 0) << c.stopBits;
    EXPECT_EQ(B9600, cfgetospeed(&t)) << c.stopBits;
  }
}

TEST_F(PtyTest, OnePointFiveStopBitsAndNineDataBitsAreRefusedByTheLine) {
  // The port opens (the arguments pass) but termios cannot carry these frames.
  const struct {
    int32_t byteSize;
    float stopBits;
  } cases[] = {{8, 1.5f}, {9, 1.0f}};
  for (const auto& c : cases) {
    LSerie port;
    EXPECT_FALSE(port.Open("COM7", 115200, c.byteSize, 0, c.stopBits)) << c.byteSize << " " << c.stopBits;
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(static_cast<uint32_t>(EINVAL), port.LastError());
  }
}

TEST_F(PtyTest, BadArgumentsOpenNothing) {
  const struct {
    int32_t baud, byteSize, parity;
    float stopBits;
  } cases[] = {
      {115200, 4, 0, 1.0f}, {115200, 10, 0, 1.0f}, {115200, 8, -1, 1.0f}, {115200, 8, 3, 1.0f},
      {115200, 8, 0, 0.5f}, {115200, 8, 0, 2.5f},  {0, 8, 0, 1.0f},       {-9600, 8, 0, 1.0f},
  };
  for (const auto& c : cases) {
    LSerie port;
    EXPECT_FALSE(port.Open("COM7", c.baud, c.byteSize, c.parity, c.stopBits)) << c.baud << " " << c.byteSize;
    EXPECT_FALSE(port.IsOpen());
    // The port was never touched, so another open still succeeds.
    LSerie other;
    EXPECT_TRUE(other.Open8N1("COM7", 115200));
  }
}

TEST_F(PtyTest, SetBaudRateChangesOnlyTheRate) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  const termios before = Remote();
  ASSERT_TRUE(port.SetBaudRate(9600));
  termios after = Remote();
  EXPECT_EQ(B9600, cfgetospeed(&after));
  EXPECT_EQ(B9600, cfgetispeed(&after));
  cfsetispeed(&after, B115200);
  cfsetospeed(&after, B115200);
  EXPECT_EQ(before.c_cflag, after.c_cflag);
  EXPECT_EQ(before.c_iflag, after.c_iflag);
  EXPECT_EQ(before.c_lflag, after.c_lflag);

  EXPECT_FALSE(port.SetBaudRate(0));
  EXPECT_FALSE(port.SetBaudRate(12345));  // not a termios rate
  const termios kept = Remote();
  EXPECT_EQ(B9600, cfgetospeed(&kept));
  EXPECT_EQ(9600u, port.BaudRate());
}

TEST_F(PtyTest, ReadOfNothingReturnsZeroAfterTheTimeout) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(100));
  uint8_t buf[8];
  const auto t0 = Clock::now();
  EXPECT_EQ(0, port.Read(sizeof buf, buf, 0));
  const double ms = MsSince(t0);
  EXPECT_GE(ms, 95.0);
  EXPECT_LT(ms, 300.0);
}

TEST_F(PtyTest, TimeoutCountsFromTheCallNotBetweenBytes) {
  // Bytes trickling in every 40 ms must not stretch a 150 ms read.
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(150));
  std::thread feeder([&] {
    for (uint8_t i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      Send({i});
    }
  });
  uint8_t buf[20];
  const auto t0 = Clock::now();
  const int32_t n = port.Read(sizeof buf, buf, 0);
  const double ms = MsSince(t0);
  feeder.join();
  EXPECT_GE(n, 2);
  EXPECT_LE(n, 4);
  EXPECT_LT(ms, 250.0);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(i, buf[i]);
}

TEST_F(PtyTest, PartialReadGivesWhatArrivedAtTheStartOfTheBuffer) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  Send({0x11, 0x0D, 0x13});
  uint8_t buf[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(3, port.Read(5, buf, 0));
  EXPECT_EQ(0x11, buf[0]);
  EXPECT_EQ(0x0D, buf[1]);
  EXPECT_EQ(0x13, buf[2]);
  EXPECT_EQ(0xEE, buf[3]);
}

TEST_F(PtyTest, ReadReturnsAsSoonAsTheCountHasArrived) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(2000));
  std::thread feeder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Send({1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    Send({3, 4, 5});
  });
  uint8_t buf[5];
  const auto t0 = Clock::now();
  EXPECT_EQ(5, port.Read(5, buf, 0));
  const double ms = MsSince(t0);
  feeder.join();
  EXPECT_LT(ms, 1000.0);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), std::vector<uint8_t>(buf, buf + 5));
}

TEST_F(PtyTest, NoTimeoutWaitsForTheWholeCount) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(0));
  std::thread feeder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Send({1, 2, 3, 4});
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    Send({5, 6, 7, 8, 9, 10});
  });
  uint8_t buf[10];
  const auto t0 = Clock::now();
  EXPECT_EQ(10, port.Read(10, buf, 0));
  const double ms = MsSince(t0);
  feeder.join();
  EXPECT_GE(ms, 380.0);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), std::vector<uint8_t>(buf, buf + 10));
}

TEST_F(PtyTest, AllByteValuesPassBothWaysUnchanged) {
  termios before = Remote();
  before.c_iflag |= IXON | ICRNL;
  before.c_oflag |= OPOST | ONLCR;
  SetRemote(before);
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  const std::vector<uint8_t> all = AllByteValues();

  ASSERT_EQ(256, port.Write(256, all.data(), 1));
  EXPECT_EQ(all, Receive(257));

  Send(all);
  std::vector<uint8_t> in(256);
  size_t got = 0;
  for (int i = 0; i < 10 && got < in.size(); ++i) {
    const int32_t n = port.Read(static_cast<uint32_t>(in.size() - got), in.data() + got, 0);
    ASSERT_GE(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(all, in);
  uint8_t extra;
  ASSERT_TRUE(port.SetTimeout(50));
  EXPECT_EQ(0, port.Read(1, &extra, 0));
}

TEST_F(PtyTest, WriteOfNothingGivesZero) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  const uint8_t b = 0x55;
  EXPECT_EQ(0, port.Write(0, &b, 1));
  EXPECT_EQ(0, port.Write(4, nullptr, 1));
  EXPECT_TRUE(Receive(1).empty());
}

TEST_F(PtyTest, ReadFailsWhenTheFarEndHangsUp) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(1000));
  close(master_);
  master_ = open("/dev/null", O_RDONLY);  // keeps TearDown's close harmless
  uint8_t buf[4];
  const auto t0 = Clock::now();
  EXPECT_EQ(-1, port.Read(4, buf, 0));
  EXPECT_LT(MsSince(t0), 500.0);
}

TEST_F(PtyTest, ModemLinesFailOnAPtyWithTheErrorKept) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  const struct {
    bool rts;
    uint8_t on;
  } cases[] = {{true, 0}, {true, 1}, {false, 0}, {false, 7}};
  for (const auto& c : cases) {
    EXPECT_FALSE(c.rts ? port.SetRts(c.on) : port.SetDtr(c.on));
    EXPECT_EQ(static_cast<uint32_t>(ENOTTY), port.LastError());
  }
}

TEST_F(PtyTest, OpenMakesTheTtyExclusive) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  int excl = 0;
  ASSERT_EQ(0, ioctl(slave_, TIOCGEXCL, &excl));
  EXPECT_EQ(1, excl);
  port.Close();
  ASSERT_EQ(0, ioctl(slave_, TIOCGEXCL, &excl));
  EXPECT_EQ(0, excl);
}

TEST_F(PtyTest, CloseReleasesThePort) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  uint8_t b;
  EXPECT_EQ(-1, port.Read(1, &b, 0));
  EXPECT_EQ(-1, port.Write(1, &b, 1));
  EXPECT_FALSE(port.SetTimeout(100));
  port.Close();
  EXPECT_TRUE(port.Open8N1("COM7", 115200));
}

TEST_F(PtyTest, WriteStopsAtTheTimeoutWhenTheFarEndDoesNotRead) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(100));
  const std::vector<uint8_t> big(1 << 20, 0x5A);
  const auto t0 = Clock::now();
  const int32_t n = port.Write(static_cast<uint32_t>(big.size()), big.data(), 0);
  const double ms = MsSince(t0);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int32_t>(big.size()));
  EXPECT_GE(ms, 95.0);
  EXPECT_LT(ms, 400.0);
}
