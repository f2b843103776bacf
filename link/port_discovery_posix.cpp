#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "link/cp210x_usb.h"
#include "link/port_discovery.h"
#include "link/sysfs_path.h"

namespace {

using sysfs::BaseName;
using sysfs::Parent;
using sysfs::RealPath;

// The first line of a sysfs attribute; empty when there is none.
std::string ReadLine(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// n of "ttyUSBn"; -1 for any other name.
long TtyUsbNumber(const std::string& name) {
  static const std::string kPrefix = "ttyUSB";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0 || name.size() == kPrefix.size() || name.size() > 12)
    return -1;
  if (name.find_first_not_of("0123456789", kPrefix.size()) != std::string::npos) return -1;
  return std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
}

std::string ComName(long ttyNumber) { return "COM" + std::to_string(ttyNumber + 1); }

// The CP210x product IDs of Silicon Labs' vendor ID, for a device whose driver
// link is missing (the module not loaded yet).
bool IsCp210xId(const std::string& vid, const std::string& pid) {
  if (vid != "10c4") return false;
  for (const char* p : {"ea60", "ea61", "ea63", "ea70", "ea71", "ea7a", "ea7b"}) {
    if (pid == p) return true;
  }
  return false;
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A CP210x is behind the usb-serial port: the kernel's cp210x driver serves it, or (the
// module not loaded yet) its IDs are a CP210x's.
bool IsBridgePort(const std::string& port, const std::string& usbDevice) {
  const std::string driver = BaseName(RealPath(port + "/driver"));
  return driver == "cp210x" || (driver.empty() && IsCp210xId(ReadLine(usbDevice + "/idVendor"),
                                                             ReadLine(usbDevice + "/idProduct")));
}

}  // namespace

std::vector<PortListing> ListBridgePorts() {
  const std::string classDir = UsbSysRoot() + "/class/tty";
  std::vector<std::pair<long, PortListing>> found;
  DIR* dir = opendir(classDir.c_str());
  if (!dir) return {};
  while (const dirent* e = readdir(dir)) {
    const long n = TtyUsbNumber(e->d_name);
    if (n < 0) continue;
    // ttyUSBn/device is the usb-serial port; its parent the interface, then the device.
    const std::string port = RealPath(classDir + "/" + e->d_name + "/device");
    const std::string usbDevice = Parent(Parent(port));
    if (port.empty() || usbDevice.empty()) continue;
    if (!IsBridgePort(port, usbDevice)) continue;
    PortListing p;
    p.name = ComName(n);
    p.vidPid = ReadLine(usbDevice + "/idVendor") + ":" + ReadLine(usbDevice + "/idProduct");
    p.serial = ReadLine(usbDevice + "/serial");
    if (p.serial.empty()) p.serial = "-";
    p.product = ReadLine(usbDevice + "/product");
    p.location = BaseName(usbDevice);
    found.emplace_back(n, p);
  }
  closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PortListing> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::vector<PortListing> ListSimulatedPorts() {
  std::vector<PortListing> out;
  DIR* dir = opendir(".");
  if (!dir) return out;
  static const std::string kSidecar = ".bridge";
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.size() <= kSidecar.size() ||
        name.compare(name.size() - kSidecar.size(), kSidecar.size(), kSidecar) != 0) {
      continue;
    }
    const std::string port = name.substr(0, name.size() - kSidecar.size());
    if (!EntryExists(port)) continue;
    out.push_back({port, "-", "-", "simulated card (" + name + ")", "-"});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(),
            [](const PortListing& a, const PortListing& b) { return a.name < b.name; });
  return out;
}

std::string PortNameOfDevicePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return std::string();
  const std::string tty = RealPath(path);
  const long n = TtyUsbNumber(BaseName(tty));
  if (n < 0 || !EntryExists(UsbSysRoot() + "/class/tty/" + BaseName(tty))) return std::string();
  const std::string name = ComName(n);
  // An entry of that name in the working directory would be opened instead.
  if (EntryExists(name) && RealPath(name) != tty) return std::string();
  return name;
}

std::string DevicePathRefusal(const std::string& path) {
  const std::string tty = RealPath(path);
  if (tty.empty()) return "No device " + path + "; updater --list-ports lists the CP210x ports.\n";
  const std::string classDir = UsbSysRoot() + "/class/tty/" + BaseName(tty);
  const std::string port = RealPath(classDir + "/device");
  const std::string usbDevice = Parent(Parent(port));
  if (!EntryExists(classDir) || port.empty() || usbDevice.empty() || !IsBridgePort(port, usbDevice)) {
    return path + " is not a CP210x port: behind it is " + WhatIsBehindTty(UsbSysRoot(), path) + ".\n";
  }
  if (!PortNameOfDevicePath(path).empty()) return std::string();
  const long n = TtyUsbNumber(BaseName(tty));
  if (n >= 0 && EntryExists(ComName(n))) {
    return path + " would be opened as " + ComName(n) + ", but the working directory's " + ComName(n) +
           " is another port.\n";
  }
  return path + " is a CP210x port the updater cannot open by name (" + BaseName(tty) + ").\n";
}
