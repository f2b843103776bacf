#include "link/cp210x_usb.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include <libusb.h>

#include "link/sysfs_path.h"

namespace {
constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorRequest = 0xFF;
constexpr uint16_t kGetPartNumber = 0x370B;
constexpr uint16_t kWriteLatch = 0x37E1;
constexpr unsigned kTransferTimeoutMs = 1000;

using sysfs::BaseName;
using sysfs::Parent;
using sysfs::RealPath;

bool ReadNumber(const std::string& file, int base, int& out) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text)) return false;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, base);
  if (end == text.c_str() || *end != '\0' || value < 0 || value > 0xFFFF) return false;
  out = static_cast<int>(value);
  return true;
}

// libusb's code for an open of the usbdevfs node that failed with `error`.
int OpenError(int error) {
  if (error == EACCES || error == EPERM) return kUsbErrorAccess;
  if (error == ENOENT || error == ENODEV || error == ENXIO) return kUsbErrorNoDevice;
  return LIBUSB_ERROR_IO;
}

class Libusb : public UsbControl {
public:
  ~Libusb() override {
    if (ctx_) libusb_exit(ctx_);
  }

  int Transfer(const UsbAddress& where, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
               uint8_t* data, uint16_t length) override {
    if (!ctx_) {
      // The node is opened here and handed to libusb, so libusb needs no device list and
      // no hotplug monitor: with them, updaters started together failed their first
      // transfer (LIBUSB_ERROR_OTHER), and a sandbox without netlink fails them all.
      libusb_set_option(nullptr, LIBUSB_OPTION_NO_DEVICE_DISCOVERY);
      const int rc = libusb_init(&ctx_);
      if (rc != 0) {
        ctx_ = nullptr;
        return rc;
      }
    }
    char node[40];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", where.bus, where.device);
    const int fd = open(node, O_RDWR | O_CLOEXEC);
    if (fd < 0) return OpenError(errno);
    libusb_device_handle* handle = nullptr;
    const int rc = libusb_wrap_sys_device(ctx_, static_cast<intptr_t>(fd), &handle);
    if (rc != 0) {
      close(fd);
      return rc;
    }
    // No claim and no detach: usbfs takes vendor requests beside the bound cp210x driver.
    const int n =
        libusb_control_transfer(handle, requestType, request, value, index, data, length, kTransferTimeoutMs);
    libusb_close(handle);
    close(fd);
    return n;
  }

private:
  libusb_context* ctx_ = nullptr;
};

std::string g_sysRoot;
UsbControl* g_usb = nullptr;
}  // namespace

namespace {
constexpr const char* kSiliconLabsVendor = "10c4";

std::string ReadWord(const std::string& file) {
  std::ifstream in(file);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string TtyPort(const std::string& sysRoot, const std::string& devicePath) {
  std::string device = RealPath(devicePath);
  if (device.empty()) device = devicePath;
  return RealPath(sysRoot + "/class/tty/" + BaseName(device) + "/device");
}

// The USB device folder above the tty's port (port, interface, device), or empty.
std::string UsbDeviceOf(const std::string& port) {
  const std::string usbDevice = Parent(Parent(port));
  return usbDevice.empty() || ReadWord(usbDevice + "/idVendor").empty() ? std::string() : usbDevice;
}
}  // namespace

std::string WhatIsBehindTty(const std::string& sysRoot, const std::string& devicePath) {
  std::string device = RealPath(devicePath);
  if (device.empty()) device = devicePath;
  // sysfs lists no pseudo-terminal.
  if (RealPath(sysRoot + "/class/tty/" + BaseName(device)).empty()) {
    return device.compare(0, 9, "/dev/pts/") == 0 ? "a pseudo-terminal" : "no tty that sysfs knows";
  }
  const std::string port = TtyPort(sysRoot, devicePath);
  if (port.empty()) return "a virtual terminal with no device";
  const std::string usbDevice = UsbDeviceOf(port);
  if (!usbDevice.empty()) {
    std::string what =
        "the USB device " + ReadWord(usbDevice + "/idVendor") + ":" + ReadWord(usbDevice + "/idProduct");
    const std::string product = ReadWord(usbDevice + "/product");
    return product.empty() ? what : what + " (" + product + ")";
  }
  const std::string driver = BaseName(RealPath(port + "/driver"));
  return driver.empty() ? "a serial port that is not a USB device"
                        : "a serial port of the " + driver + " driver, not a USB device";
}

bool SysfsKnowsTty(const std::string& sysRoot, const std::string& devicePath) {
  std::string device = RealPath(devicePath);
  if (device.empty()) device = devicePath;
  return !RealPath(sysRoot + "/class/tty/" + BaseName(device)).empty();
}

bool OtherUsbVendorBehindTty(const std::string& sysRoot, const std::string& devicePath) {
  const std::string port = TtyPort(sysRoot, devicePath);
  // A CP210x given another vendor's ID is still driven by the kernel's cp210x driver.
  if (BaseName(RealPath(port + "/driver")) == "cp210x") return false;
  const std::string usbDevice = UsbDeviceOf(port);
  return !usbDevice.empty() && ReadWord(usbDevice + "/idVendor") != kSiliconLabsVendor;
}

std::string UsbErrorName(int rc) { return libusb_error_name(rc); }

bool FindUsbAddress(const std::string& sysRoot, const std::string& devicePath, UsbAddress& out) {
  std::string device = RealPath(devicePath);
  if (device.empty()) device = devicePath;
  const std::string port = RealPath(sysRoot + "/class/tty/" + BaseName(device) + "/device");
  const std::string usbInterface = Parent(port);
  const std::string usbDevice = Parent(usbInterface);
  if (usbDevice.empty()) return false;
  UsbAddress found;
  if (!ReadNumber(usbInterface + "/bInterfaceNumber", 16, found.interfaceNumber) ||
      !ReadNumber(usbDevice + "/busnum", 10, found.bus) ||
      !ReadNumber(usbDevice + "/devnum", 10, found.device)) {
    return false;
  }
  out = found;
  return true;
}

int Cp210xPartNumber(UsbControl& usb, const UsbAddress& where, uint8_t* partNumber) {
  uint8_t byte = 0;
  const int n = usb.Transfer(where, kVendorIn, kVendorRequest, kGetPartNumber,
                             static_cast<uint16_t>(where.interfaceNumber), &byte, 1);
  if (n < 0) return n;
  if (n != 1) return 1;
  *partNumber = byte;
  return 0;
}

int Cp210xWriteLatch(UsbControl& usb, const UsbAddress& where, uint8_t mask, uint8_t latch) {
  const uint16_t index = static_cast<uint16_t>(latch << 8 | mask);
  const int n = usb.Transfer(where, kVendorOut, kVendorRequest, kWriteLatch, index, nullptr, 0);
  return n < 0 ? n : 0;
}

std::string UsbPermissionHint(const UsbAddress& where) {
  char text[512];
  std::snprintf(text, sizeof text,
                "\nNo permission to use the USB bridge /dev/bus/usb/%03d/%03d: the udev rule "
                "60-cp210x-updater.rules (installed by the package into /usr/lib/udev/rules.d; from the "
                "source tree copy it into /etc/udev/rules.d and run \"udevadm control --reload\") gives "
                "the group dialout access. Add the user to dialout (sudo usermod -aG dialout $USER), log "
                "in again and plug the card in again.\n",
                where.bus, where.device);
  return text;
}

UsbControl& LibusbControl() {
  static Libusb usb;
  return usb;
}

void SetUsbSeam(const std::string& sysRoot, UsbControl* usb) {
  g_sysRoot = sysRoot;
  g_usb = usb;
}

const std::string& UsbSysRoot() {
  static const std::string real = "/sys";
  return g_sysRoot.empty() ? real : g_sysRoot;
}

UsbControl& UsbSeam() { return g_usb ? *g_usb : LibusbControl(); }
