// The udev monitor of the tty subsystem: a scan of sysfs only after an add or remove.
#include <libudev.h>
#include <poll.h>

#include "station/port_watch.h"

namespace {

// Without a monitor the ports are scanned this often; with one, now and then anyway,
// in case an event was lost.
constexpr uint32_t kFallbackScanMs = 500;
constexpr uint32_t kSafetyScanMs = 5000;

class UdevSource : public PortSource {
public:
  UdevSource() {
    udev_ = udev_new();
    if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "tty", nullptr) == 0 &&
        udev_monitor_enable_receiving(monitor_) == 0) {
      fd_ = udev_monitor_get_fd(monitor_);
    }
  }
  ~UdevSource() override {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
  }
  UdevSource(const UdevSource&) = delete;
  UdevSource& operator=(const UdevSource&) = delete;

  std::vector<PortListing> Present(uint32_t now) override {
    bool scan = !scanned_;
    if (fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        if (udev_device* d = udev_monitor_receive_device(monitor_)) udev_device_unref(d);
        else break;
        scan = true;
      }
    }
    if (now - last_ >= (fd_ >= 0 ? kSafetyScanMs : kFallbackScanMs)) scan = true;
    if (scan) {
      ports_ = ListBridgePorts();
      last_ = now;
      scanned_ = true;
    }
    return ports_;
  }

private:
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int fd_ = -1;
  bool scanned_ = false;
  uint32_t last_ = 0;
  std::vector<PortListing> ports_;
};

}  // namespace

std::unique_ptr<PortSource> MakeBridgePortSource() { return std::unique_ptr<PortSource>(new UdevSource); }
