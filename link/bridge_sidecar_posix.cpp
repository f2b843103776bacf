#include "link/bridge_sidecar.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/deadline.h"

namespace {
constexpr int kFailed = 1;

// poll()'s time-out for what is left of the wait for an answer: 0 once it has passed.
int AnswerWaitMs(const Deadline& due) {
  const uint32_t left = due.Left();
  return left == Deadline::kNoLimit ? -1 : static_cast<int>(left);
}
}  // namespace

SidecarBridge::SidecarBridge(const char* socketPath, uint32_t answerTimeoutMs) : timeoutMs_(answerTimeoutMs) {
  std::snprintf(path_, sizeof path_, "%s", socketPath ? socketPath : "");
}

SidecarBridge::~SidecarBridge() { Drop(); }

int SidecarBridge::PartNumber(uint8_t* partNumber) {
  char answer[64];
  if (!Exchange("PARTNUM\n", answer, sizeof answer)) return kFailed;
  if (std::strncmp(answer, "OK ", 3) != 0) return kFailed;
  char* end = nullptr;
  const long n = std::strtol(answer + 3, &end, 10);
  if (end == answer + 3 || *end != '\0' || n < 0 || n > 255) return kFailed;
  *partNumber = static_cast<uint8_t>(n);
  return 0;
}

int SidecarBridge::WriteLatch(uint8_t mask, uint8_t latch) {
  char request[32];
  std::snprintf(request, sizeof request, "LATCH %u %u\n", static_cast<unsigned>(mask),
                static_cast<unsigned>(latch));
  char answer[64];
  if (!Exchange(request, answer, sizeof answer)) return kFailed;
  return std::strcmp(answer, "OK") == 0 ? 0 : kFailed;
}

bool SidecarBridge::Exchange(const char* request, char* answer, size_t cap) {
  const Deadline answered(timeoutMs_);
  if (fd_ < 0 && !Connect()) return false;
  if (SendAll(request, std::strlen(request), answered) && ReadLine(answer, cap, answered)) return true;
  // A late answer must not be taken for the next request's.
  Drop();
  return false;
}

bool SidecarBridge::Connect() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (std::strlen(path_) >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path_, std::strlen(path_) + 1);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    Drop();
    return false;
  }
  return true;
}

bool SidecarBridge::SendAll(const char* text, size_t n, const Deadline& answered) {
  size_t sent = 0;
  while (sent < n) {
    pollfd p{fd_, POLLOUT, 0};
    const int ready = poll(&p, 1, AnswerWaitMs(answered));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const ssize_t k = send(fd_, text + sent, n - sent, MSG_NOSIGNAL);
    if (k < 0 && errno != EINTR && errno != EAGAIN) return false;
    if (k > 0) sent += static_cast<size_t>(k);
  }
  return true;
}

bool SidecarBridge::ReadLine(char* answer, size_t cap, const Deadline& answered) {
  size_t len = 0;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, AnswerWaitMs(answered));
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    char c;
    const ssize_t k = recv(fd_, &c, 1, 0);
    if (k == 0) return false;
    if (k < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (c == '\n') break;
    if (len + 1 >= cap) return false;
    answer[len++] = c;
  }
  if (len > 0 && answer[len - 1] == '\r') --len;
  answer[len] = '\0';
  return true;
}

void SidecarBridge::Drop() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
