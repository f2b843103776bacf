// A pseudo-terminal whose slave is reachable as "COM7" in a scratch working directory.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/work_dir.h"

inline double MsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

class PtyTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(0, openpty(&master_, &slave_, nullptr, nullptr, nullptr));
    slaveName_ = ttyname(slave_);
    ASSERT_EQ(0, symlink(slaveName_.c_str(), "COM7"));
  }
  void TearDown() override {
    close(slave_);
    close(master_);
  }

  // The slave's settings as the far end sees them.
  termios Remote() const {
    termios t{};
    EXPECT_EQ(0, tcgetattr(master_, &t));
    return t;
  }
  void SetRemote(const termios& t) const { ASSERT_EQ(0, tcsetattr(master_, TCSANOW, &t)); }

  void Send(const std::vector<uint8_t>& bytes) const {
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), write(master_, bytes.data(), bytes.size()));
  }
  // Everything the port sent, collected until `n` bytes are in or 2 s have passed.
  std::vector<uint8_t> Receive(size_t n) const;

  WorkDir dir_;
  int master_ = -1;
  int slave_ = -1;
  std::string slaveName_;
};
