/*
 * Tests the client that sends text requests to a bridge over a Unix socket, against a scripted
 * server run inside the test process. FakeSidecar binds and listens in its constructor, then
 * serves on its own thread, while the test's thread sends requests through SidecarBridge or
 * through an opened LSerie port. The server takes its answers from one list in request order and
 * records each request line and connection. Both threads reach those records under a mutex, so a
 * test can read them while the server is still running.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "link/bridge.h"
#include "link/bridge_sidecar.h"
#include "link/lserie.h"
#include "tests/link/pty_fixture.h"

namespace {
using Clock = std::chrono::steady_clock;

// A stand-in bridge: answers each request line with the next scripted answer;
// an empty answer means staying silent.
class FakeSidecar {
public:
  // The socket is listening before the thread starts, so a client made right after this
  // constructor can connect without a retry. The path is relative, which ties it to the test's
  // work folder.
  FakeSidecar(const std::string& path, std::vector<std::string> answers) : answers_(std::move(answers)) {
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(0, bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
    EXPECT_EQ(0, listen(listen_, 4));
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeSidecar() {
    // Serve looks at the flag after each poll of at most 20 ms. The listening socket is closed
    // only after the join, so the thread never polls a closed descriptor.
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int Connections() {
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_;
  }

private:
  void Serve() {
    size_t next = 0;
    int conn = -1;
    std::string line;
    while (!stop_) {
      // Without a client only the first entry is polled; `conn` is -1 then.
      pollfd p[2] = {{listen_, POLLIN, 0}, {conn, POLLIN, 0}};
      if (poll(p, conn >= 0 ? 2 : 1, 20) <= 0) continue;
      if (p[0].revents & POLLIN) {
        // A new client replaces the old one and its half-read line is dropped. `next` is kept, so
        // the script goes on across connections.
        if (conn >= 0) close(conn);
        conn = accept(listen_, nullptr, nullptr);
        line.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        ++connections_;
        continue;
      }
      char c;
      if (recv(conn, &c, 1, 0) != 1) {
        close(conn);
        conn = -1;
        continue;
      }
      line += c;
      if (c != '\n') continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the answer is sent: a client that has its answer will find its request
        // in Requests().
        requests_.push_back(line);
      }
      line.clear();
      const std::string answer = next < answers_.size() ? answers_[next++] : "";
      if (!answer.empty()) send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
    }
    if (conn >= 0) close(conn);
  }

  std::vector<std::string> answers_;
  int listen_ = -1;
  std::thread thread_;
  volatile bool stop_ = false;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  int connections_ = 0;
};
}  // namespace

TEST(SidecarBridge, PartNumberReadsTheNumberFromTheAnswer) {
  // A failing row must leave `part` at the 0xAA it was given. 255 is the largest number taken, and
  // 256 fails instead of wrapping to 0.
  const struct {
    const char* answer;
    int result;
    uint8_t part;
  } cases[] = {
      {"OK 3\n", 0, 3},    {"OK 2\r\n", 0, 2},  {"OK 255\n", 0, 255},  {"ERR no device\n", 1, 0xAA},
      {"OK\n", 1, 0xAA},   {"OK x\n", 1, 0xAA}, {"OK 256\n", 1, 0xAA}, {"OK 3 4\n", 1, 0xAA},
      {"ok 3\n", 1, 0xAA},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    FakeSidecar server("COM7.bridge", {c.answer});
    SidecarBridge bridge("COM7.bridge", 500);
    uint8_t part = 0xAA;
    EXPECT_EQ(c.result, bridge.PartNumber(&part)) << c.answer;
    EXPECT_EQ(c.part, part) << c.answer;
    EXPECT_EQ(std::vector<std::string>{"PARTNUM\n"}, server.Requests()) << c.answer;
  }
}

TEST(SidecarBridge, LatchSendsMaskAndLatchInDecimal) {
  WorkDir dir;
  FakeSidecar server("COM7.bridge", {"OK\n", "OK\n", "ERR gpio\n", "OK\n"});
  SidecarBridge bridge("COM7.bridge", 500);
  EXPECT_EQ(0, bridge.WriteLatch(3, 3));
  EXPECT_EQ(0, bridge.WriteLatch(2, 0));
  EXPECT_NE(0, bridge.WriteLatch(1, 1));
  EXPECT_EQ(0, bridge.WriteLatch(255, 128));
  EXPECT_EQ((std::vector<std::string>{"LATCH 3 3\n", "LATCH 2 0\n", "LATCH 1 1\n", "LATCH 255 128\n"}),
            server.Requests());
  // The refused third request does not cost the connection: all four lines came over one.
  EXPECT_EQ(1, server.Connections());
}

TEST(SidecarBridge, SilenceFailsInBoundedTimeAndTheNextRequestIsNotConfused) {
  WorkDir dir;
  FakeSidecar server("COM7.bridge", {"", "OK 1\n"});
  SidecarBridge bridge("COM7.bridge", 300);
  uint8_t part = 0;
  const auto t0 = Clock::now();
  EXPECT_NE(0, bridge.PartNumber(&part));
  const double ms = MsSince(t0);
  EXPECT_GE(ms, 280.0);
  EXPECT_LT(ms, 1000.0);
  EXPECT_EQ(0, bridge.PartNumber(&part));
  EXPECT_EQ(1, part);
  // The request that timed out gave up its connection, so a late answer to it could not be read as
  // the answer to the second request.
  EXPECT_EQ(2, server.Connections());
}

TEST(SidecarBridge, NoServerFailsAtOnce) {
  WorkDir dir;
  SidecarBridge bridge("COM7.bridge", 2000);
  uint8_t part = 0;
  const auto t0 = Clock::now();
  EXPECT_NE(0, bridge.PartNumber(&part));
  EXPECT_NE(0, bridge.WriteLatch(3, 3));
  // Two calls together stay far below the 2000 ms timeout: a missing socket is an immediate
  // failure, not something to wait for.
  EXPECT_LT(MsSince(t0), 500.0);
}

TEST(SidecarBridge, AnOverlongAnswerFails) {
  WorkDir dir;
  FakeSidecar server("COM7.bridge", {"OK " + std::string(200, '1') + "\n"});
  SidecarBridge bridge("COM7.bridge", 500);
  uint8_t part = 0;
  EXPECT_NE(0, bridge.PartNumber(&part));
}

// The socket is found by the port's name with ".bridge" added: COM7 leads to COM7.bridge.
TEST_F(PtyTest, TheBridgeOfAPortUsesTheSocketBesideIt) {
  FakeSidecar server("COM7.bridge", {"OK 2\n", "OK\n"});
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  uint8_t part = 0;
  EXPECT_EQ(0, BridgePartNumber(port, &part));
  EXPECT_EQ(2, part);
  EXPECT_EQ(0, BridgeWriteLatch(port, 3, 3));
  EXPECT_EQ((std::vector<std::string>{"PARTNUM\n", "LATCH 3 3\n"}), server.Requests());
}

TEST_F(PtyTest, WithoutSocketOrUsbDeviceTheBridgeIsNotFound) {
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  uint8_t part = 0xAA;
  EXPECT_NE(0, BridgePartNumber(port, &part));
  EXPECT_EQ(0xAA, part);
  EXPECT_NE(0, BridgeWriteLatch(port, 3, 3));
}
