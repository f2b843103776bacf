// Sysfs trees like the kernel's, for the port listing and serial-number lookups.
#pragma once
#include <string>

#include "tests/support/work_dir.h"

struct FakeUsbSerial {
  std::string tty;     // "ttyUSB0"
  std::string driver;  // "cp210x", "ftdi_sio", or "" for no driver link
  std::string vid, pid;
  std::string serial;  // "" writes no serial attribute
  std::string product;
  std::string usbPath;  // "1-2": the USB device's place on the bus
};

// Under dir/sys: the USB device, its interface, the usb-serial port with its driver
// link, and class/tty/<tty>/device. Also dir/dev/<tty> as the device node's stand-in.
void MakeUsbSerial(const WorkDir& dir, const FakeUsbSerial& d);
// A tty with no USB behind it (a plain ttyS).
void MakePlainTty(const WorkDir& dir, const std::string& tty);
