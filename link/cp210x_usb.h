// The CP210x's GPIO latch and part number through USB vendor requests, with the
// kernel's cp210x driver left bound. The sysfs root and the transfer are a seam for tests.
#pragma once
#include <cstdint>
#include <string>

struct UsbAddress {
  int bus = 0;
  int device = 0;
  int interfaceNumber = 0;
};

class UsbControl {
public:
  virtual ~UsbControl() = default;
  // One control transfer: bytes transferred, or a negative libusb error code.
  virtual int Transfer(const UsbAddress& where, uint8_t requestType, uint8_t request, uint16_t value,
                       uint16_t index, uint8_t* data, uint16_t length) = 0;
};

constexpr int kUsbErrorAccess = -3;    // LIBUSB_ERROR_ACCESS
constexpr int kUsbErrorNoDevice = -4;  // LIBUSB_ERROR_NO_DEVICE

// From a tty device path (links followed), the USB device and interface behind it.
bool FindUsbAddress(const std::string& sysRoot, const std::string& devicePath, UsbAddress& out);

// 0 when done; otherwise the failing transfer's code (or 1 for a short answer).
int Cp210xPartNumber(UsbControl& usb, const UsbAddress& where, uint8_t* partNumber);
int Cp210xWriteLatch(UsbControl& usb, const UsbAddress& where, uint8_t mask, uint8_t latch);

// What sysfs shows behind a tty, for a port whose bridge was not found: "a pseudo-terminal",
// "the USB device 1a86:7523 (USB Serial)", "a serial port of the serial8250 driver", ...
std::string WhatIsBehindTty(const std::string& sysRoot, const std::string& devicePath);
// True when sysfs lists the tty of the device path (links followed).
bool SysfsKnowsTty(const std::string& sysRoot, const std::string& devicePath);
// True when sysfs names the vendor of the USB device behind the tty and it is not Silicon
// Labs, unless the kernel's cp210x driver serves the port.
bool OtherUsbVendorBehindTty(const std::string& sysRoot, const std::string& devicePath);
// libusb's name of a negative libusb code ("LIBUSB_ERROR_PIPE").
std::string UsbErrorName(int rc);

// Written on standard error when the USB device may not be opened.
std::string UsbPermissionHint(const UsbAddress& where);

UsbControl& LibusbControl();

// Tests point the bridge at a fake tree and transfer; empty root / nullptr restore the real ones.
void SetUsbSeam(const std::string& sysRoot, UsbControl* usb);
const std::string& UsbSysRoot();
UsbControl& UsbSeam();
