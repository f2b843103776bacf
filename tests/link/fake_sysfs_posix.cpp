#include "tests/link/fake_sysfs.h"

#include <unistd.h>

#include <gtest/gtest.h>

void MakeUsbSerial(const WorkDir& dir, const FakeUsbSerial& d) {
  const std::string usbDevice = "sys/devices/pci0000:00/usb1/" + d.usbPath;
  const std::string usbInterface = usbDevice + "/" + d.usbPath + ":1.0";
  const std::string port = usbInterface + "/" + d.tty;
  dir.Write(usbDevice + "/idVendor", d.vid + "\n");
  dir.Write(usbDevice + "/idProduct", d.pid + "\n");
  if (!d.serial.empty()) dir.Write(usbDevice + "/serial", d.serial + "\n");
  dir.Write(usbDevice + "/product", d.product + "\n");
  dir.Write(usbDevice + "/busnum", "1\n");
  dir.Write(usbDevice + "/devnum", "7\n");
  dir.Write(usbInterface + "/bInterfaceNumber", "00\n");
  dir.MakeDir(port + "/tty/" + d.tty);
  if (!d.driver.empty()) {
    dir.MakeDir("sys/bus/usb-serial/drivers/" + d.driver);
    ASSERT_EQ(0, symlink((dir.Path() + "/sys/bus/usb-serial/drivers/" + d.driver).c_str(),
                         (dir.Path() + "/" + port + "/driver").c_str()));
  }
  dir.MakeDir("sys/class/tty/" + d.tty);
  ASSERT_EQ(0, symlink((dir.Path() + "/" + port).c_str(),
                       (dir.Path() + "/sys/class/tty/" + d.tty + "/device").c_str()));
  dir.Write("dev/" + d.tty, "");
}

void MakePlainTty(const WorkDir& dir, const std::string& tty) {
  dir.MakeDir("sys/devices/platform/serial8250/tty/" + tty);
  dir.MakeDir("sys/class/tty/" + tty);
  ASSERT_EQ(0, symlink((dir.Path() + "/sys/devices/platform/serial8250").c_str(),
                       (dir.Path() + "/sys/class/tty/" + tty + "/device").c_str()));
  dir.Write("dev/" + tty, "");
}
