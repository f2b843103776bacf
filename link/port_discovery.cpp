#include "link/port_discovery.h"

#include <cctype>
#include <cstdio>

namespace {
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsComName(const std::string& upper) {
  return upper.size() > 3 && upper.compare(0, 3, "COM") == 0 && upper[3] != '0' &&
         upper.find_first_not_of("0123456789", 3) == std::string::npos;
}

constexpr char kSerialPrefix[] = "serial:";
constexpr char kUsbPathPrefix[] = "usb-path:";

bool HasSerialPrefix(const std::string& given) {
  return given.compare(0, sizeof kSerialPrefix - 1, kSerialPrefix) == 0;
}

size_t BridgesWithSerial(const std::string& serial) {
  size_t n = 0;
  for (const auto& p : ListBridgePorts()) n += p.serial == serial ? 1u : 0u;
  return n;
}

size_t BridgesAt(const std::string& location) {
  size_t n = 0;
  for (const auto& p : ListBridgePorts()) n += p.location == location ? 1u : 0u;
  return n;
}
}  // namespace

std::vector<PortListing> ListPorts() {
  std::vector<PortListing> ports = ListBridgePorts();
  for (auto& p : ListSimulatedPorts()) ports.push_back(std::move(p));
  return ports;
}

std::string PortListingText(const std::vector<PortListing>& ports) {
  std::string text;
  for (const auto& p : ports)
    text += p.name + "\t" + p.vidPid + "\t" + p.serial + "\t" + p.product + "\t" + p.location + "\n";
  return text;
}

std::string ResolvePortName(const std::string& given) {
  const std::string upper = Upper(given);
  if (IsComName(upper)) return upper;
  if (HasSerialPrefix(given)) {
    const std::string serial = given.substr(sizeof kSerialPrefix - 1);
    if (serial.empty() || serial == "-") return std::string();
    std::string found;
    for (const auto& p : ListBridgePorts()) {
      if (p.serial != serial) continue;
      // Two bridges with one serial number: neither is the card that was meant.
      if (!found.empty()) return std::string();
      found = p.name;
    }
    return found;
  }
  if (given.compare(0, sizeof kUsbPathPrefix - 1, kUsbPathPrefix) == 0) {
    const std::string location = given.substr(sizeof kUsbPathPrefix - 1);
    if (location.empty() || location == "-") return std::string();
    std::string found;
    for (const auto& p : ListBridgePorts()) {
      if (p.location != location) continue;
      // A bridge with two ports in one place: neither is the one meant.
      if (!found.empty()) return std::string();
      found = p.name;
    }
    return found;
  }
  return PortNameOfDevicePath(given);
}

std::string PortRefusal(const std::string& given) {
  if (given.empty() || IsComName(Upper(given))) return std::string();
  if (HasSerialPrefix(given)) {
    const std::string serial = given.substr(sizeof kSerialPrefix - 1);
    const size_t n = serial == "-" ? 0 : BridgesWithSerial(serial);
    if (n == 1) return std::string();
    char text[320];
    if (n == 0) {
      std::snprintf(text, sizeof text,
                    "No CP210x bridge has the serial number %s; updater --list-ports lists the bridges.\n",
                    serial.c_str());
    } else {
      std::snprintf(text, sizeof text,
                    "%d CP210x bridges have the serial number %s; give the port by its name instead "
                    "(updater --list-ports lists them).\n",
                    static_cast<int>(n), serial.c_str());
    }
    return text;
  }
  if (given.compare(0, sizeof kUsbPathPrefix - 1, kUsbPathPrefix) == 0) {
    const std::string location = given.substr(sizeof kUsbPathPrefix - 1);
    const size_t n = location == "-" ? 0 : BridgesAt(location);
    if (n == 1) return std::string();
    char text[320];
    if (n == 0) {
      std::snprintf(text, sizeof text,
                    "No CP210x bridge is plugged in at the USB location %s; updater --list-ports lists the "
                    "bridges.\n",
                    location.c_str());
    } else {
      std::snprintf(text, sizeof text,
                    "%d CP210x ports are at the USB location %s; give the port by its name instead "
                    "(updater --list-ports lists them).\n",
                    static_cast<int>(n), location.c_str());
    }
    return text;
  }
  return DevicePathRefusal(given);
}
