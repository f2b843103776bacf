#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "bench/bare_port.h"
#include "bench/pty_tools.h"
#include "link/serial_posix.h"

namespace {
class PosixBarePort : public BarePort {
public:
  explicit PosixBarePort(int fd) : fd_(fd) {}
  ~PosixBarePort() override { close(fd_); }
  // Asleep in poll() until bytes come, then whatever is there in one read.
  bool Trip(const uint8_t* frame, uint32_t frameBytes, uint8_t* answer, uint32_t answerBytes) override {
    if (write(fd_, frame, frameBytes) != static_cast<ssize_t>(frameBytes)) return false;
    for (uint32_t got = 0; got < answerBytes;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 1000) != 1) return false;
      const ssize_t k = read(fd_, answer + got, answerBytes - got);
      if (k <= 0) return false;
      got += static_cast<uint32_t>(k);
    }
    return true;
  }

private:
  int fd_;
};
}  // namespace

std::unique_ptr<BarePort> OpenBarePort(const char* name) {
  const int fd = open(ResolvePortPath(name).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  if (!MakeRaw(fd, B115200)) return close(fd), nullptr;
  return std::make_unique<PosixBarePort>(fd);
}
