#include "link/serial_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/console.h"
#include "core/deadline.h"
#include "core/interrupt.h"
#include "link/bridge_sidecar.h"
#include "link/cp210x_usb.h"
#include "link/port_backend.h"
#include "link/read_ahead.h"
#include "link/write_behind_port.h"

namespace {
constexpr int kBridgeNotFound = 1;
constexpr uint32_t kNoLimit = 0;
constexpr uint32_t kMaxPollMs = 0x7FFFFFFF;

struct BaudCode {
  uint32_t rate;
  speed_t code;
};

constexpr BaudCode kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {3000000, B3000000}, {4000000, B4000000},
};

bool BaudToCode(uint32_t rate, speed_t& code) {
  for (const auto& b : kBauds) {
    if (b.rate == rate) {
      code = b.code;
      return true;
    }
  }
  return false;
}

uint32_t CodeToBaud(speed_t code) {
  for (const auto& b : kBauds) {
    if (b.code == code) return b.rate;
  }
  return 0;
}

bool SizeToFlag(uint8_t bits, tcflag_t& flag) {
  switch (bits) {
    case 5: flag = CS5; return true;
    case 6: flag = CS6; return true;
    case 7: flag = CS7; return true;
    case 8: flag = CS8; return true;
    default: return false;
  }
}

uint8_t FlagToSize(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

// A binary link: no flow control, no line editing, no character translation.
void MakeRaw(termios& t) {
  t.c_iflag &= static_cast<tcflag_t>(
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IGNPAR));
  t.c_oflag &= static_cast<tcflag_t>(~OPOST);
  t.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  t.c_cflag &= static_cast<tcflag_t>(~(CRTSCTS | HUPCL));
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

// poll()'s time-out for what is left of a write's time: -1, for ever, without a limit.
int WriteWaitMs(const Deadline& due) {
  const uint32_t left = due.Left();
  if (left == Deadline::kNoLimit) return -1;
  return static_cast<int>(left > kMaxPollMs ? kMaxPollMs : left);
}

// The errors by which a tty says that it is gone (unplugged, or its far end hung up),
// as opposed to a call that merely failed.
bool ErrorMeansGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

bool EntryExists(const std::string& path, bool socketOnly) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return !socketOnly || S_ISSOCK(st.st_mode);
}

class PosixPort : public PortBackend {
public:
  PosixPort(int fd, const char* name, std::string device)
      : fd_(fd),
        name_(name),
        device_(std::move(device)),
        ttyKnownAtOpen_(SysfsKnowsTty(UsbSysRoot(), device_)) {}
  ~PosixPort() override {
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }

  bool SetTimeouts(const PortTimeouts& t) override {
    timeouts_ = t;
    return true;
  }

  // termios has no driver queue to size.
  bool SetQueues(uint32_t, uint32_t) override { return true; }

  bool GetLine(LineSettings& line) override {
    termios t;
    if (tcgetattr(fd_, &t) != 0) return Fail();
    line.baud = CodeToBaud(cfgetospeed(&t));
    line.byteSize = FlagToSize(t.c_cflag);
    line.parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 1 : 2) : 0;
    line.stopBits = (t.c_cflag & CSTOPB) ? StopBits::Two : StopBits::One;
    return true;
  }

  bool SetLine(const LineSettings& line) override {
    termios t;
    speed_t speed;
    tcflag_t size;
    if (!BaudToCode(line.baud, speed) || !SizeToFlag(line.byteSize, size) || line.parity > 2 ||
        line.stopBits == StopBits::OneFive) {
      lastError_ = EINVAL;
      return false;
    }
    if (tcgetattr(fd_, &t) != 0) return Fail();
    MakeRaw(t);
    t.c_cflag = (t.c_cflag & static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB))) | size;
    if (line.parity != 0) t.c_cflag |= PARENB;
    if (line.parity == 1) t.c_cflag |= PARODD;
    if (line.stopBits == StopBits::Two) t.c_cflag |= CSTOPB;
    if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return Fail();
    if (tcsetattr(fd_, TCSANOW, &t) != 0) return Fail();
    return true;
  }

  // The bytes go straight to the driver; only a full output queue waits.
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    const uint32_t total = timeouts_.writeMultiplier * n + timeouts_.writeConstant;
    const Deadline due = total == kNoLimit ? Deadline::NoLimit() : Deadline(total);
    uint32_t done = 0;
    while (done < n) {
      const ssize_t k = write(fd_, bytes + done, n - done);
      if (k > 0) {
        done += static_cast<uint32_t>(k);
        continue;
      }
      if (k < 0 && errno == EINTR) continue;
      if (k < 0 && errno != EAGAIN) return FailCount();
      const int ready = Wait(POLLOUT, WriteWaitMs(due));
      if (ready < 0) return -1;
      if (ready == 0) break;
    }
    return static_cast<int32_t>(done);
  }

  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    return ahead_.Read(buffer, n, timeouts_,
                       [this](uint8_t* dest, uint32_t space, uint32_t waitMs, uint32_t) {
                         return Fill(dest, space, waitMs);
                       });
  }

  bool SetRts(bool on) override { return ModemLine(TIOCM_RTS, on); }
  bool SetDtr(bool on) override { return ModemLine(TIOCM_DTR, on); }

  int BridgeWriteLatch(uint8_t mask, uint8_t latch) override {
    if (Sidecar()) return sidecar_->WriteLatch(mask, latch);
    UsbAddress where;
    if (!UsbBridge(where)) return kBridgeNotFound;
    return UsbResult(Cp210xWriteLatch(UsbSeam(), where, mask, latch), where);
  }

  int BridgePartNumber(uint8_t* partNumber) override {
    if (Sidecar()) return sidecar_->PartNumber(partNumber);
    UsbAddress where;
    if (!UsbBridge(where)) return kBridgeNotFound;
    return UsbResult(Cp210xPartNumber(UsbSeam(), where, partNumber), where);
  }

  uint32_t LastError() override { return lastError_; }
  bool Gone() override { return gone_; }
  std::string GoneReason() override { return goneReason_; }

private:
  // What the tty holds, in one read; when it holds nothing, what comes within
  // `waitMs`. Bytes taken, 0 when none came, -1 on a failure.
  int32_t Fill(uint8_t* dest, uint32_t space, uint32_t waitMs) {
    const int32_t k = ReadNow(dest, space);
    if (k != 0 || waitMs == 0) return k;
    const int ready =
        Wait(POLLIN, waitMs == ReadAhead::kForever ? -1 : static_cast<int>(std::min(waitMs, kMaxPollMs)));
    if (ready <= 0) return ready;
    const int32_t more = ReadNow(dest, space);
    // Readable yet empty: the other end has hung up.
    if (more == 0) {
      lastError_ = EIO;
      MarkGone(std::strerror(EIO));
      return -1;
    }
    return more;
  }

  // One non-blocking read: bytes taken, 0 when there were none, -1 on a failure.
  int32_t ReadNow(uint8_t* dest, uint32_t space) {
    for (;;) {
      const ssize_t k = read(fd_, dest, space);
      if (k >= 0) return static_cast<int32_t>(k);
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return 0;
      return FailCount();
    }
  }

  // poll() result: 1 ready, 0 time-out, -1 failure (hang-up or error).
  int Wait(short events, int timeoutMs) {
    for (;;) {
      pollfd p{fd_, events, 0};
      const int r = poll(&p, 1, timeoutMs);
      if (r < 0 && errno == EINTR && InterruptRequested()) return 0;
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return FailCount();
      if (r == 0) return 0;
      if ((p.revents & events) != 0) return 1;
      lastError_ = EIO;
      MarkGone((p.revents & POLLNVAL)  ? "the port is no longer open (POLLNVAL)"
               : (p.revents & POLLERR) ? "the device reported an error (POLLERR)"
                                       : "the device hung up (POLLHUP)");
      return -1;
    }
  }

  bool ModemLine(int bit, bool on) {
    if (ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) != 0) return Fail();
    return true;
  }

  bool Sidecar() {
    const std::string path = SidecarPath(name_.c_str());
    if (!EntryExists(path, true)) {
      sidecar_.reset();
      return false;
    }
    if (!sidecar_) sidecar_ = std::make_unique<SidecarBridge>(path.c_str());
    return true;
  }

  // The CP210x behind the tty; false (the reason said once on standard error) when there
  // is none: a vendor request is not sent to another vendor's device.
  bool UsbBridge(UsbAddress& where) {
    const std::string& sys = UsbSysRoot();
    if (!OtherUsbVendorBehindTty(sys, device_) && FindUsbAddress(sys, device_, where)) return true;
    if (!bridgeExplained_) {
      bridgeExplained_ = true;
      char resolved[PATH_MAX];
      const char* device = realpath(device_.c_str(), resolved) ? resolved : device_.c_str();
      // The kernel drops the tty from sysfs when its USB device goes.
      if (ttyKnownAtOpen_ && !SysfsKnowsTty(sys, device_)) {
        ConsoleErrorf(
            "\nNo CP210x bridge for %s: the USB device behind %s was unplugged after the port was "
            "opened.\n",
            name_.c_str(), device);
        return false;
      }
      ConsoleErrorf("\nNo CP210x bridge for %s: no %s sidecar beside it, and behind %s is %s.\n",
                    name_.c_str(), SidecarPath(name_.c_str()).c_str(), device,
                    WhatIsBehindTty(sys, device_).c_str());
    }
    return false;
  }

  int UsbResult(int rc, const UsbAddress& where) {
    if (rc == kUsbErrorAccess) ConsoleErrorf("%s", UsbPermissionHint(where).c_str());
    if (rc < 0 && rc != kUsbErrorAccess && !bridgeExplained_) {
      bridgeExplained_ = true;
      ConsoleErrorf("\nThe USB bridge /dev/bus/usb/%03d/%03d failed: %s.\n", where.bus, where.device,
                    UsbErrorName(rc).c_str());
    }
    if (rc < 0) lastError_ = static_cast<uint32_t>(-rc);
    return rc;
  }

  bool Fail() {
    Note(errno);
    return false;
  }
  int FailCount() {
    Note(errno);
    return -1;
  }
  void Note(int error) {
    lastError_ = static_cast<uint32_t>(error);
    if (ErrorMeansGone(error)) MarkGone(std::strerror(error));
  }
  void MarkGone(const char* reason) {
    if (gone_) return;
    gone_ = true;
    goneReason_ = reason;
  }

  int fd_;
  std::string name_;
  std::string device_;
  PortTimeouts timeouts_;
  uint32_t lastError_ = 0;
  bool gone_ = false;
  bool ttyKnownAtOpen_;
  bool bridgeExplained_ = false;  // the missing or failing bridge is explained once per port
  std::string goneReason_;
  std::unique_ptr<SidecarBridge> sidecar_;
  ReadAhead ahead_;
};
}  // namespace

std::string ComDevicePath(const char* name) {
  if (!name || std::strncmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') return std::string();
  unsigned long n = 0;
  for (const char* p = name + 3; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 100000) return std::string();
    n = n * 10 + static_cast<unsigned long>(*p - '0');
  }
  return "/dev/ttyUSB" + std::to_string(n - 1);
}

std::string ResolvePortPath(const char* name) {
  if (!name || !*name || std::strchr(name, '/')) return std::string();
  if (EntryExists(name, false)) return std::string("./") + name;
  return ComDevicePath(name);
}

std::string SerialPermissionHint(const char* path) {
  return std::string("\nNo permission to open ") + path +
         ": serial devices belong to the group dialout; add the user to it "
         "(sudo usermod -aG dialout $USER) and log in again.\n";
}

std::string SidecarPath(const char* name) { return std::string(name ? name : "") + ".bridge"; }

std::unique_ptr<PortBackend> OpenPlatformPort(const char* name) {
  const std::string path = ResolvePortPath(name);
  if (path.empty()) return nullptr;
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) ConsoleErrorf("%s", SerialPermissionHint(path.c_str()).c_str());
    return nullptr;
  }
  termios t;
  if (tcgetattr(fd, &t) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    return nullptr;
  }
  // Each write() to a tty is handed on to its far end at once: writers of a byte
  // at a time would cost a driver call and a hand-over for every byte.
  return std::make_unique<WriteBehindPort>(std::make_unique<PosixPort>(fd, name, path));
}
