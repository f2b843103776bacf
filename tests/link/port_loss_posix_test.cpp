#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/interrupt.h"
#include "link/lserie.h"
#include "tests/link/pty_fixture.h"

namespace {

const std::string kHungUp = "the device hung up (POLLHUP)";

// The far end of the pseudo-terminal goes away: the port is lost, with the platform's
// reason, and a time-out alone never counts as that.
class PortLossTest : public PtyTest {
protected:
  // A fresh pseudo-terminal behind "COM7".
  void Renew() {
    close(slave_);
    close(master_);
    ASSERT_EQ(0, openpty(&master_, &slave_, nullptr, nullptr, nullptr));
    slaveName_ = ttyname(slave_);
    unlink("COM7");
    ASSERT_EQ(0, symlink(slaveName_.c_str(), "COM7"));
  }
  void HangUp() {
    close(master_);
    master_ = open("/dev/null", O_RDONLY);  // keeps TearDown's close harmless
  }
};

TEST_F(PortLossTest, TimedOutReadIsNoLoss) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  ASSERT_TRUE(port.SetTimeout(100));
  uint8_t buf[4];
  EXPECT_EQ(0, port.Read(4, buf, 0));
  EXPECT_FALSE(port.SetRts(1));  // a pty has no modem lines: a failure, not a loss
  EXPECT_FALSE(port.Lost());
  EXPECT_FALSE(RunStopping());
  Send({'o', 'k'});
  EXPECT_EQ(2, port.Read(4, buf, 0));
}

TEST_F(PortLossTest, EveryWayOfMeetingTheHangUpLosesThePort) {
  struct Case {
    const char* name;
    bool whileBlocked;  // the far end goes while a read waits
    bool write;         // the first call after it is a write
  } cases[] = {{"read after", false, false}, {"read waiting", true, false}, {"write after", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renew();
    LSerie port;
    ASSERT_TRUE(port.Open8N1("COM7", 115200));
    ASSERT_TRUE(port.SetTimeout(5000));
    std::thread later;
    if (c.whileBlocked) {
      later = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        HangUp();
      });
    } else {
      HangUp();
    }
    uint8_t buf[64] = {};
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t result = c.write ? port.Write(sizeof buf, buf, 1) : port.Read(sizeof buf, buf, 0);
    const double took = MsSince(t0);
    if (later.joinable()) later.join();
    EXPECT_EQ(-1, result);
    // Seen at once, not after the 5 s time-out.
    EXPECT_LT(took, c.whileBlocked ? 1000.0 : 300.0);
    EXPECT_TRUE(port.Lost());
    EXPECT_TRUE(port.LostReason() == std::strerror(EIO) || port.LostReason() == kHungUp) << port.LostReason();
    EXPECT_TRUE(RunStopping());
    // From now on every call fails at once.
    const auto t1 = std::chrono::steady_clock::now();
    EXPECT_EQ(-1, port.Read(4, buf, 0));
    EXPECT_EQ(-1, port.Write(1, buf, 1));
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_FALSE(port.SetTimeout(100));
    EXPECT_LT(MsSince(t1), 50.0);
    port.Close();
    EXPECT_FALSE(RunStopping());
  }
}

}  // namespace
