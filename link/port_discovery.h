// Which serial ports have a CP210x behind them, and what a port name given on the
// command line stands for.
#pragma once
#include <string>
#include <vector>

struct PortListing {
  std::string name;     // the name to give --port
  std::string vidPid;   // "10c4:ea60"; "-" for a simulated card
  std::string serial;   // the USB serial number; "-" when there is none
  std::string product;  // the USB product string
  // Where it is plugged: the port path through the hubs ("1-1.3" in sysfs, the
  // location path on Windows); "-" when not known (a simulated card).
  std::string location = "-";
};

// The CP210x ports of the machine (Linux: from sysfs under UsbSysRoot(); Windows:
// SetupAPI), then the simulated cards of the working directory (an entry beside its
// ".bridge" sidecar; Linux only, where the port layer opens such entries).
std::vector<PortListing> ListPorts();
std::vector<PortListing> ListBridgePorts();
std::vector<PortListing> ListSimulatedPorts();
// One tab-separated line per port.
std::string PortListingText(const std::vector<PortListing>& ports);

// The name the port layer opens for `given`: COMn upper-cased; serial:SN the one
// CP210x with that serial number; on Linux a device path resolved to its tty
// /dev/ttyUSBn, opened as COM<n+1>; usb-path:LOCATION the CP210x plugged there.
// Empty when no port (or more than one) matches.
std::string ResolvePortName(const std::string& given);

// Why `given` names no single CP210x port, as one line for standard error ending in a
// line feed; empty when it does (or is a COMn name, which only opening can judge).
std::string PortRefusal(const std::string& given);

// Platform parts.
// The COM name of a device path (links followed) whose tty is a ttyUSB the kernel
// lists; empty otherwise, and always on Windows.
std::string PortNameOfDevicePath(const std::string& path);
// Why a device path is no CP210x port; empty when it is one (always on Windows).
std::string DevicePathRefusal(const std::string& path);
