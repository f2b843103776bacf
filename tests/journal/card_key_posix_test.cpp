#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>

#include <string>

#include "journal/journal.h"
#include "link/cp210x_usb.h"
#include "record/run_record.h"
#include "tests/support/work_dir.h"

namespace {

// A CP210x at USB place `place`, seen as ttyUSB<n> in a fake sysfs tree.
void MakeBridge(const WorkDir& dir, int n, const std::string& serial, const std::string& place) {
  const std::string tty = "ttyUSB" + std::to_string(n);
  const std::string device = "sys/devices/pci0000:00/usb1/" + place;
  const std::string port = device + "/" + place + ":1.0/" + tty;
  dir.Write(device + "/idVendor", "10c4\n");
  dir.Write(device + "/idProduct", "ea60\n");
  if (!serial.empty()) dir.Write(device + "/serial", serial + "\n");
  dir.Write(device + "/product", "CP2102\n");
  dir.MakeDir(port + "/tty/" + tty);
  dir.MakeDir("sys/bus/usb-serial/drivers/cp210x");
  ASSERT_EQ(0, symlink((dir.Path() + "/sys/bus/usb-serial/drivers/cp210x").c_str(),
                       (dir.Path() + "/" + port + "/driver").c_str()));
  dir.MakeDir("sys/class/tty/" + tty);
  ASSERT_EQ(0, symlink((dir.Path() + "/" + port).c_str(),
                       (dir.Path() + "/sys/class/tty/" + tty + "/device").c_str()));
}

struct Seam {
  explicit Seam(const WorkDir& dir) { SetUsbSeam(dir.Path() + "/sys", nullptr); }
  ~Seam() { SetUsbSeam("", nullptr); }
};

}  // namespace

TEST(CardOfPort, SerialAndUsbPlaceOfTheBridge) {
  WorkDir dir;
  // Two bridges with the factory serial number, and one with none.
  MakeBridge(dir, 0, "0001", "1-1.2");
  MakeBridge(dir, 1, "0001", "1-1.3");
  MakeBridge(dir, 2, "", "2-4");
  Seam seam(dir);
  const struct {
    const char* port;
    CardKey want;
  } cases[] = {
      {"COM1", {HostName(), "0001", "1-1.2"}},
      {"COM2", {HostName(), "0001", "1-1.3"}},
      {"COM3", {HostName(), "-", "2-4"}},
      // No bridge the platform tells of (a simulated card): the port's name is its place.
      {"COM7", {HostName(), "-", "COM7"}},
  };
  for (const auto& c : cases) {
    const CardKey key = CardOfPort(c.port);
    EXPECT_EQ(c.want.host, key.host) << c.port;
    EXPECT_EQ(c.want.serial, key.serial) << c.port;
    EXPECT_EQ(c.want.location, key.location) << c.port;
  }
  EXPECT_NE(JournalPath("", CardOfPort("COM1")), JournalPath("", CardOfPort("COM2")));
}
#endif
