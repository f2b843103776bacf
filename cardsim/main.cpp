// The simulated card as a process: a pseudo-terminal that plays the card's UART
// in real time, and a socket sidecar that plays the bridge's GPIO and part number.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/bridge_server_posix.h"
#include "cardsim/card.h"
#include "cardsim/option_table.h"

namespace {

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr cardsim::Micros kMaxWaitUs = 2000;  // the host's rate is sampled at least this often
// A USB bridge hands the card's bytes over in packets of at most this many: an
// answer reaches the host in one piece, as it does through a real bridge.
constexpr size_t kPacketBytes = 64;
constexpr size_t kFirstClient = 4;  // after the terminal, two listeners and the close watch

struct Options {
  std::string dir = ".";
  std::string port = "COM7";
  std::string report;
  std::string state;  // the card's memories: loaded at start, saved at exit and at each power cut
  bool help = false;
  double runTime = 0;  // seconds; 0 runs until a signal
  int bridgeTcp = 0;
  cardsim::Micros awakeUs = 0;  // polls instead of sleeping this close to activity
  cardsim::CardConfig card;
};

void Usage(FILE* to) { std::fputs(cardsim::OptionHelp().c_str(), to); }

bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.compare(0, 2, "--") != 0) {
      std::fprintf(stderr, "cardsim: not an option: %s\n", arg.c_str());
      return false;
    }
    const size_t eq = arg.find('=');
    const std::string key = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    char* end = nullptr;
    if (key == "help") {
      o.help = true;
    } else if (key == "state") {
      if (value.empty()) return false;
      o.state = value;
    } else if (key == "dir") {
      o.dir = value;
    } else if (key == "port") {
      o.port = value;
    } else if (key == "report") {
      o.report = value;
    } else if (key == "run-time") {
      o.runTime = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || !(o.runTime >= 0)) return false;
    } else if (key == "awake-us") {
      const long long n = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 0 || n > 1000000) return false;
      o.awakeUs = static_cast<cardsim::Micros>(n);
    } else if (key == "bridge-tcp") {
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || n < 1 || n > 65535) return false;
      o.bridgeTcp = static_cast<int>(n);
    } else if (!cardsim::ParseCardOption(key, value, o.card)) {
      std::fprintf(stderr, "cardsim: unknown option or bad value: %s\n", arg.c_str());
      return false;
    }
  }
  if (o.port.empty() || o.port.find('/') != std::string::npos) {
    std::fprintf(stderr, "cardsim: bad port name\n");
    return false;
  }
  return true;
}

uint32_t SpeedToBaud(speed_t s) {
  struct Pair {
    speed_t speed;
    uint32_t baud;
  };
  static const Pair kSpeeds[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},    {B9600, 9600},
                                 {B19200, 19200},   {B38400, 38400},   {B57600, 57600},  {B115200, 115200},
                                 {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const Pair& p : kSpeeds)
    if (p.speed == s) return p.baud;
  return 0;
}

class Clock {
public:
  cardsim::Micros Now() const {
    return static_cast<cardsim::Micros>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
            .count());
  }

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The pseudo-terminal and the names it is reached by; all removed at exit.
struct Link {
  int master = -1;
  int slave = -1;  // held open so the host's close does not hang up the master
  int unixListen = -1;
  int tcpListen = -1;
  int closeWatch = -1;  // the host's closes of the terminal
  std::string ptsPath, linkPath, socketPath;

  ~Link() {
    if (!linkPath.empty()) unlink(linkPath.c_str());
    if (!socketPath.empty()) unlink(socketPath.c_str());
    for (int fd : {master, slave, unixListen, tcpListen, closeWatch})
      if (fd >= 0) close(fd);
  }
};

bool OpenLink(const Options& o, Link& link) {
  link.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (link.master < 0 || grantpt(link.master) != 0 || unlockpt(link.master) != 0) return false;
  const char* name = ptsname(link.master);
  if (!name) return false;
  link.ptsPath = name;
  link.slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (link.slave < 0) return false;
  termios t;
  if (tcgetattr(link.slave, &t) != 0) return false;
  cfmakeraw(&t);
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  tcsetattr(link.slave, TCSANOW, &t);
  fcntl(link.master, F_SETFL, fcntl(link.master, F_GETFL) | O_NONBLOCK);
  // Our own open keeps the terminal alive, so the host's exclusive mode would
  // outlast its close and refuse its next open; it is cleared at each close.
  link.closeWatch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (link.closeWatch >= 0 &&
      inotify_add_watch(link.closeWatch, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(link.closeWatch);
    link.closeWatch = -1;
  }

  const std::string linkPath = o.dir + "/" + o.port;
  // Cards share a folder one port name each: a name that a live card serves stays its own.
  if (cardsim::SidecarAnswers(linkPath + ".bridge")) {
    std::fprintf(stderr, "cardsim: %s is served by another card\n", linkPath.c_str());
    return false;
  }
  unlink(linkPath.c_str());
  if (symlink(name, linkPath.c_str()) != 0) {
    std::fprintf(stderr, "cardsim: cannot link %s: %s\n", linkPath.c_str(), std::strerror(errno));
    return false;
  }
  link.linkPath = linkPath;
  const std::string socketPath = linkPath + ".bridge";
  link.unixListen = cardsim::ListenUnix(socketPath);
  if (link.unixListen < 0) {
    std::fprintf(stderr, "cardsim: cannot serve %s\n", socketPath.c_str());
    return false;
  }
  link.socketPath = socketPath;
  if (o.bridgeTcp) {
    link.tcpListen = cardsim::ListenTcp(o.bridgeTcp);
    if (link.tcpListen < 0) {
      std::fprintf(stderr, "cardsim: cannot listen on 127.0.0.1:%d\n", o.bridgeTcp);
      return false;
    }
  }
  return true;
}

uint32_t HostBaud(const Link& link, uint32_t previous) {
  termios t;
  if (tcgetattr(link.master, &t) != 0) return previous;
  const uint32_t baud = SpeedToBaud(cfgetospeed(&t));
  return baud ? baud : previous;
}

bool PacketDue(const cardsim::Card& card, cardsim::Micros now, uint32_t baud) {
  const size_t held = card.HostPending();
  if (held == 0) return false;
  if (card.PortLost() || held >= kPacketBytes) return true;
  // The answer is complete when no further byte of it is on the wire.
  return !card.ToHostDueBy(now + 2 * cardsim::ByteTime(baud));
}

void PumpToHost(cardsim::Card& card, const Link& link, cardsim::Micros now, uint32_t baud) {
  uint8_t buf[kPacketBytes];
  while (PacketDue(card, now, baud)) {
    const size_t n = card.HostRead(now, buf, sizeof buf, baud);
    size_t sent = 0;
    while (sent < n) {
      const ssize_t w = write(link.master, buf + sent, n - sent);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno == EAGAIN) {
        pollfd p{link.master, POLLOUT, 0};
        poll(&p, 1, 10);
        continue;
      }
      if (w <= 0) return;
      sent += static_cast<size_t>(w);
    }
  }
}

// Until the card's next event, to the microsecond: a poll rounded to whole
// milliseconds made every exchange about a millisecond late. Close to activity a
// card kept awake does not sleep at all: waking takes tens of microseconds.
timespec WaitTime(const cardsim::Card& card, cardsim::Micros now, cardsim::Micros lastActive,
                  cardsim::Micros awakeUs) {
  const cardsim::Micros next = card.NextEventTime();
  cardsim::Micros us = next <= now ? 0 : std::min(next - now, kMaxWaitUs);
  if (awakeUs > 0) {
    // Waking from a sleep is late by the wake-up itself: wake early and poll the rest.
    if (us <= awakeUs || now - lastActive <= awakeUs) us = 0;
    else us -= awakeUs;
  }
  timespec t;
  t.tv_sec = static_cast<time_t>(us / 1000000);
  t.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  return t;
}

void Serve(const Options& o, cardsim::Card& card, Link& link) {
  // The kernel's default 50 us of timer slack would be added to every wait.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  Clock clock;
  std::vector<cardsim::BridgeClient> clients;
  uint32_t baud = HostBaud(link, 9600);
  card.SetHostBaud(clock.Now(), baud);
  cardsim::Micros lastActive = 0;
  const cardsim::Micros end = o.runTime > 0 ? static_cast<cardsim::Micros>(o.runTime * 1e6) : cardsim::kNever;
  while (!g_stop && clock.Now() < end && !card.PortLost()) {
    std::vector<pollfd> fds;
    fds.push_back({link.master, POLLIN, 0});
    fds.push_back({link.unixListen, POLLIN, 0});
    fds.push_back({link.tcpListen, POLLIN, 0});
    fds.push_back({link.closeWatch, POLLIN, 0});
    for (const cardsim::BridgeClient& c : clients) fds.push_back({c.fd, POLLIN, 0});
    const timespec wait = WaitTime(card, clock.Now(), lastActive, o.awakeUs);
    ppoll(fds.data(), fds.size(), &wait, nullptr);

    if (fds[0].revents & POLLIN) {
      uint8_t buf[4096];
      const ssize_t n = read(link.master, buf, sizeof buf);
      // The rate in force once the bytes are in: the host sets it before it writes.
      baud = HostBaud(link, baud);
      if (n > 0) {
        lastActive = clock.Now();
        card.HostWrite(lastActive, buf, static_cast<size_t>(n), baud);
      }
    }
    for (size_t i = 1; i <= 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & POLLIN)) continue;
      const int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) clients.push_back({fd, cardsim::BridgeRequests()});
    }
    if (fds[3].revents & POLLIN) {
      char events[4096];
      while (read(link.closeWatch, events, sizeof events) > 0) {}
      ioctl(link.slave, TIOCNXCL);
    }
    for (size_t i = kFirstClient; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      cardsim::BridgeClient& c = clients[i - kFirstClient];
      if (!cardsim::ServeBridgeClient(c, card, clock.Now())) {
        close(c.fd);
        c.fd = -1;
      }
    }
    for (size_t i = clients.size(); i-- > 0;)
      if (clients[i].fd < 0) clients.erase(clients.begin() + static_cast<long>(i));

    baud = HostBaud(link, baud);
    const cardsim::Micros now = clock.Now();
    if (card.NextEventTime() <= now) lastActive = now;
    card.SetHostBaud(now, baud);
    PumpToHost(card, link, now, baud);
  }
  for (const cardsim::BridgeClient& c : clients) close(c.fd);
}

bool WriteReport(const std::string& path, const std::string& json) {
  if (path.empty()) {
    std::fputs(json.c_str(), stdout);
    std::fflush(stdout);
    return true;
  }
  const std::string tmp = path + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
  if (std::fclose(f) != 0 || !ok) {
    unlink(tmp.c_str());
    return false;
  }
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) {
    Usage(stderr);
    return 2;
  }
  if (o.help) {
    Usage(stdout);
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<cardsim::Card> made;
  if (!o.state.empty() && access(o.state.c_str(), F_OK) == 0) {
    cardsim::CardMemories memories;
    std::string error;
    if (!cardsim::LoadMemories(o.state, memories, error)) {
      std::fprintf(stderr, "cardsim: %s\n", error.c_str());
      return 2;
    }
    made.reset(new cardsim::Card(o.card, memories));
  } else {
    made.reset(new cardsim::Card(o.card));
  }
  cardsim::Card& card = *made;
  int status = 0;
  bool saveFailed = false;
  if (!o.state.empty()) {
    card.OnPowerCut([&card, &o, &saveFailed] {
      if (!cardsim::SaveMemories(o.state, card.Memories())) saveFailed = true;
    });
  }
  {
    Link link;
    if (!OpenLink(o, link)) return 1;
    std::printf("READY %s\n", link.ptsPath.c_str());
    std::fflush(stdout);
    Serve(o, card, link);
  }
  if (!WriteReport(o.report, card.ReportJson())) {
    std::fprintf(stderr, "cardsim: cannot write the report %s\n", o.report.c_str());
    status = 1;
  }
  if (!o.state.empty() && (saveFailed || !cardsim::SaveMemories(o.state, card.Memories()))) {
    std::fprintf(stderr, "cardsim: cannot write the state %s\n", o.state.c_str());
    status = 1;
  }
  return status;
}
