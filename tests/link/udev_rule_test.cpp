#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>

// The rule gives the serial group the USB devices of the bridges, so the vendor
// requests need no root.
TEST(UdevRule, GivesDialoutTheCp210xUsbDevices) {
  std::ifstream in(UPDATER_SOURCE_DIR "/packaging/udev/60-cp210x-updater.rules");
  ASSERT_TRUE(in.is_open());
  const std::regex rule(
      "SUBSYSTEM==\"usb\", ENV\\{DEVTYPE\\}==\"usb_device\", ATTR\\{idVendor\\}==\"10c4\", "
      "ATTR\\{idProduct\\}==\"([0-9a-f]{4})\", GROUP=\"dialout\", MODE=\"0660\"");
  std::set<std::string> products;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, rule)) << line;
    products.insert(m[1]);
  }
  EXPECT_EQ((std::set<std::string>{"ea60", "ea70", "ea71", "ea80"}), products);
}
