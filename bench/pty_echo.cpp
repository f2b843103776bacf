// The machine's own floor for one round trip over a pseudo-terminal: a child echoes
// each byte after holding it as long as the card takes to receive and answer, and
// the parent, asleep in poll() meanwhile as the updater is, times the rest.
//   bench_echo [--hold-us=4000] [--trips=3000]
// Prints one JSON object: the trips' time beyond the hold, in microseconds.
//   bench_echo --serve [--hold-us=4000] [--frame=27] [--answer=9]
// Only the card's side, for bench_port_echo: prints "READY <pty>", then answers each
// frame of `frame` bytes with `answer` bytes after the hold, until it is stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/pty_tools.h"

namespace {

bool ReadOne(int fd, char& c) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 1000) == 1 && read(fd, &c, 1) == 1;
}

// The card's side: it polls, as a card kept awake does, and answers after the hold.
[[noreturn]] void Echo(int slave, uint64_t holdUs) {
  char c;
  while (ReadOne(slave, c)) {
    const uint64_t until = NowUs() + holdUs;
    while (NowUs() < until) {}
    if (write(slave, &c, 1) != 1) break;
  }
  _exit(0);
}

// Polls as a card kept awake does; the hold runs from a frame's last byte.
[[noreturn]] void Serve(uint64_t holdUs, size_t frame, size_t answer) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(1);
  // Held open so that the pty stays up between the clients that open and close it.
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0 || !MakeRaw(slave, B115200) || !MakeRaw(master, B115200)) _exit(1);
  std::printf("READY %s\n", ptsname(master));
  std::fflush(stdout);
  std::vector<char> in(frame), out(answer, '=');
  for (;;) {
    size_t got = 0;
    while (got < frame) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, -1) != 1) _exit(0);
      const ssize_t k = read(master, in.data() + got, frame - got);
      if (k <= 0) _exit(0);
      got += static_cast<size_t>(k);
    }
    const uint64_t until = NowUs() + holdUs;
    while (NowUs() < until) {}
    if (write(master, out.data(), answer) != static_cast<ssize_t>(answer)) _exit(0);
  }
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t holdUs = 4000;
  size_t trips = 3000, frame = 27, answer = 9;
  bool serve = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strncmp(argv[i], "--hold-us=", 10)) holdUs = std::strtoull(argv[i] + 10, nullptr, 10);
    else if (!std::strncmp(argv[i], "--trips=", 8)) trips = std::strtoull(argv[i] + 8, nullptr, 10);
    else if (!std::strncmp(argv[i], "--frame=", 8)) frame = std::strtoull(argv[i] + 8, nullptr, 10);
    else if (!std::strncmp(argv[i], "--answer=", 9)) answer = std::strtoull(argv[i] + 9, nullptr, 10);
    else if (!std::strcmp(argv[i], "--serve")) serve = true;
    else {
      std::fprintf(stderr,
                   "usage: bench_echo [--hold-us=N] [--trips=N] | --serve [--hold-us=N] [--frame=N] "
                   "[--answer=N]\n");
      return 2;
    }
  }
  if (serve) {
    if (frame == 0 || answer == 0) return 2;
    Serve(holdUs, frame, answer);
  }
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0 || !MakeRaw(slave, B115200) || !MakeRaw(master, B115200)) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    close(master);
    Echo(slave, holdUs);
  }
  close(slave);
  std::vector<uint64_t> beyond;
  char c = 'a';
  for (size_t i = 0; i < trips; ++i) {
    const uint64_t start = NowUs();
    if (write(master, &c, 1) != 1 || !ReadOne(master, c)) break;
    const uint64_t took = NowUs() - start;
    beyond.push_back(took > holdUs ? took - holdUs : 0);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  if (beyond.empty()) return 1;
  uint64_t sum = 0;
  for (uint64_t us : beyond) sum += us;
  std::sort(beyond.begin(), beyond.end());
  std::printf("{\"trips\": %zu, \"holdUs\": %llu, \"meanUs\": %.1f, \"medianUs\": %llu, \"p90Us\": %llu}\n",
              beyond.size(), static_cast<unsigned long long>(holdUs),
              static_cast<double>(sum) / static_cast<double>(beyond.size()),
              static_cast<unsigned long long>(beyond[beyond.size() / 2]),
              static_cast<unsigned long long>(beyond[beyond.size() * 9 / 10]));
  return 0;
}
