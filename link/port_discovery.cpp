#include "link/port_discovery.h"

#include <cctype>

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
}  // namespace

std::vector<PortListing> ListPorts() {
  std::vector<PortListing> ports = ListBridgePorts();
  for (auto& p : ListSimulatedPorts()) ports.push_back(std::move(p));
  return ports;
}

std::string PortListingText(const std::vector<PortListing>& ports) {
  std::string text;
  for (const auto& p : ports) text += p.name + "\t" + p.vidPid + "\t" + p.serial + "\t" + p.product + "\n";
  return text;
}

std::string ResolvePortName(const std::string& given) {
  const std::string upper = Upper(given);
  if (IsComName(upper)) return upper;
  if (given.compare(0, sizeof kSerialPrefix - 1, kSerialPrefix) == 0) {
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
  return PortNameOfDevicePath(given);
}
