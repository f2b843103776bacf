#include <unistd.h>

#include "link/bridge.h"
#include "link/cp210x_usb.h"
#include "link/lserie.h"
#include "tests/link/pty_fixture.h"
#include "tests/support/capture_console.h"

namespace {
struct Request {
  int bus, device;
  uint8_t requestType, request;
  uint16_t value, index, length;
  bool operator==(const Request& o) const {
    return bus == o.bus && device == o.device && requestType == o.requestType && request == o.request &&
           value == o.value && index == o.index && length == o.length;
  }
};

std::ostream& operator<<(std::ostream& os, const Request& r) {
  return os << r.bus << ":" << r.device << " type " << int(r.requestType) << " req " << int(r.request)
            << " value " << r.value << " index " << r.index << " len " << r.length;
}

// Records every request; answers with `answer` bytes or fails with `result`.
class FakeUsb : public UsbControl {
public:
  int Transfer(const UsbAddress& where, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
               uint8_t* data, uint16_t length) override {
    requests.push_back({where.bus, where.device, requestType, request, value, index, length});
    if (result < 0) return result;
    const int n = answer.size() < length ? static_cast<int>(answer.size()) : length;
    for (int i = 0; i < n; ++i) data[i] = answer[static_cast<size_t>(i)];
    return (requestType & 0x80) ? n : 0;
  }
  std::vector<Request> requests;
  std::vector<uint8_t> answer;
  int result = 0;
};

// A sysfs tree like the kernel's for one CP210x behind `tty`.
void MakeSysfs(const WorkDir& dir, const std::string& tty, const char* iface, const char* bus,
               const char* dev) {
  const std::string usbDevice = "sys/devices/pci0000:00/usb1/1-2";
  const std::string usbInterface = usbDevice + "/1-2:1.0";
  dir.Write(usbDevice + "/busnum", std::string(bus) + "\n");
  dir.Write(usbDevice + "/devnum", std::string(dev) + "\n");
  dir.Write(usbInterface + "/bInterfaceNumber", std::string(iface) + "\n");
  dir.MakeDir(usbInterface + "/" + tty);
  dir.MakeDir("sys/class/tty/" + tty);
  ASSERT_EQ(0, symlink(("../../../devices/pci0000:00/usb1/1-2/1-2:1.0/" + tty).c_str(),
                       ("sys/class/tty/" + tty + "/device").c_str()));
}
}  // namespace

TEST(FindUsbAddress, FollowsTheTtyToItsInterfaceAndDevice) {
  const struct {
    const char* iface;
    const char* bus;
    const char* dev;
    int wantIface, wantBus, wantDev;
  } cases[] = {{"00", "1", "5", 0, 1, 5}, {"01", "3", "117", 1, 3, 117}, {"0a", "2", "9", 10, 2, 9}};
  for (const auto& c : cases) {
    WorkDir dir;
    MakeSysfs(dir, "ttyUSB3", c.iface, c.bus, c.dev);
    UsbAddress where;
    ASSERT_TRUE(FindUsbAddress(dir.Path() + "/sys", "/dev/ttyUSB3", where)) << c.iface;
    EXPECT_EQ(c.wantIface, where.interfaceNumber);
    EXPECT_EQ(c.wantBus, where.bus);
    EXPECT_EQ(c.wantDev, where.device);
  }
}

TEST(FindUsbAddress, FollowsALinkToTheDevice) {
  WorkDir dir;
  MakeSysfs(dir, "null", "00", "4", "6");
  ASSERT_EQ(0, symlink("/dev/null", "COM2"));
  UsbAddress where;
  ASSERT_TRUE(FindUsbAddress(dir.Path() + "/sys", "COM2", where));
  EXPECT_EQ(4, where.bus);
  EXPECT_EQ(6, where.device);
}

TEST(FindUsbAddress, IncompleteTreesFindNothing) {
  const char* missing[] = {"busnum", "devnum", "1-2:1.0/bInterfaceNumber"};
  for (const char* file : missing) {
    WorkDir dir;
    MakeSysfs(dir, "ttyUSB0", "00", "1", "2");
    ASSERT_EQ(0, unlink(("sys/devices/pci0000:00/usb1/1-2/" + std::string(file)).c_str()));
    UsbAddress where;
    where.bus = 77;
    EXPECT_FALSE(FindUsbAddress(dir.Path() + "/sys", "/dev/ttyUSB0", where)) << file;
    EXPECT_EQ(77, where.bus);
  }
  WorkDir dir;
  MakeSysfs(dir, "ttyUSB0", "zz", "1", "2");
  UsbAddress where;
  EXPECT_FALSE(FindUsbAddress(dir.Path() + "/sys", "/dev/ttyUSB0", where));
  EXPECT_FALSE(FindUsbAddress(dir.Path() + "/sys", "/dev/ttyUSB1", where));
}

TEST(Cp210xRequests, PartNumberIsAVendorInRequestOnTheInterface) {
  FakeUsb usb;
  usb.answer = {2};
  UsbAddress where;
  where.bus = 1;
  where.device = 5;
  where.interfaceNumber = 1;
  uint8_t part = 0;
  EXPECT_EQ(0, Cp210xPartNumber(usb, where, &part));
  EXPECT_EQ(2, part);
  ASSERT_EQ(1u, usb.requests.size());
  EXPECT_EQ((Request{1, 5, 0xC0, 0xFF, 0x370B, 1, 1}), usb.requests[0]);
}

TEST(Cp210xRequests, LatchIsAVendorOutRequestWithLatchAndMaskInTheIndex) {
  const struct {
    uint8_t mask, latch;
    uint16_t index;
  } cases[] = {{3, 3, 0x0303}, {1, 0, 0x0001}, {2, 0, 0x0002}, {2, 2, 0x0202}, {1, 1, 0x0101}};
  for (const auto& c : cases) {
    FakeUsb usb;
    UsbAddress where;
    where.bus = 2;
    where.device = 9;
    EXPECT_EQ(0, Cp210xWriteLatch(usb, where, c.mask, c.latch));
    ASSERT_EQ(1u, usb.requests.size());
    EXPECT_EQ((Request{2, 9, 0x40, 0xFF, 0x37E1, c.index, 0}), usb.requests[0]);
  }
}

TEST(Cp210xRequests, FailuresAndShortAnswersAreFailures) {
  FakeUsb usb;
  UsbAddress where;
  uint8_t part = 0xAA;
  EXPECT_NE(0, Cp210xPartNumber(usb, where, &part));  // no byte came back
  EXPECT_EQ(0xAA, part);
  usb.result = kUsbErrorNoDevice;
  EXPECT_EQ(kUsbErrorNoDevice, Cp210xPartNumber(usb, where, &part));
  EXPECT_EQ(kUsbErrorNoDevice, Cp210xWriteLatch(usb, where, 3, 3));
  EXPECT_EQ(0xAA, part);
}

TEST(UsbPermissionHint, NamesTheDeviceAndTheUdevRule) {
  UsbAddress where;
  where.bus = 1;
  where.device = 12;
  EXPECT_EQ(
      "\nNo permission to use the USB bridge /dev/bus/usb/001/012: the udev rule 60-cp210x-updater.rules "
      "(installed by the package into /usr/lib/udev/rules.d; from the source tree copy it into "
      "/etc/udev/rules.d and run \"udevadm control --reload\") gives the group dialout access. Add the "
      "user to dialout (sudo usermod -aG dialout $USER), log in again and plug the card in again.\n",
      UsbPermissionHint(where));
}

// The whole way from an open port to the vendor requests, on a fake tree for the pty.
class PtyUsbTest : public PtyTest {
protected:
  void SetUp() override {
    PtyTest::SetUp();
    const std::string tty = slaveName_.substr(slaveName_.find_last_of('/') + 1);
    MakeSysfs(dir_, tty, "00", "1", "7");
    SetUsbSeam(dir_.Path() + "/sys", &usb_);
  }
  void TearDown() override {
    SetUsbSeam("", nullptr);
    PtyTest::TearDown();
  }
  FakeUsb usb_;
};

TEST_F(PtyUsbTest, BridgeCallsReachTheUsbDeviceOfThePort) {
  usb_.answer = {3};
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  uint8_t part = 0;
  EXPECT_EQ(0, BridgePartNumber(port, &part));
  EXPECT_EQ(3, part);
  EXPECT_EQ(0, BridgeWriteLatch(port, 2, 0));
  ASSERT_EQ(2u, usb_.requests.size());
  EXPECT_EQ((Request{1, 7, 0xC0, 0xFF, 0x370B, 0, 1}), usb_.requests[0]);
  EXPECT_EQ((Request{1, 7, 0x40, 0xFF, 0x37E1, 0x0002, 0}), usb_.requests[1]);
}

TEST_F(PtyUsbTest, NoAccessToTheUsbDeviceFailsWithTheHint) {
  usb_.result = kUsbErrorAccess;
  CaptureConsole console;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  uint8_t part = 0;
  EXPECT_NE(0, BridgePartNumber(port, &part));
  UsbAddress where;
  where.bus = 1;
  where.device = 7;
  EXPECT_EQ(UsbPermissionHint(where), console.err);
  EXPECT_EQ("", console.out);
}

TEST(LibusbControl, AnAbsentDeviceIsAFailureNotACrash) {
  UsbAddress where;
  where.bus = 255;
  where.device = 255;
  uint8_t part = 0xAA;
  EXPECT_LT(Cp210xPartNumber(LibusbControl(), where, &part), 0);
  EXPECT_EQ(0xAA, part);
  EXPECT_LT(Cp210xWriteLatch(LibusbControl(), where, 3, 3), 0);
}

namespace {
// A tty of another kind in a fake tree: a USB serial adapter of another vendor, or a
// motherboard port of the serial8250 driver.
void MakeOtherTty(const WorkDir& dir, const std::string& tty, bool usb, const std::string& sys = "sys",
                  const std::string& usbDriver = "", const std::string& usbPath = "1-3") {
  const std::string usbDevice = sys + "/devices/pci0000:00/usb1/" + usbPath;
  const std::string port =
      usb ? usbDevice + "/" + usbPath + ":1.0/" + tty : sys + "/devices/platform/serial8250/" + tty;
  dir.MakeDir(port);
  if (usb) {
    dir.Write(usbDevice + "/idVendor", "1a86\n");
    dir.Write(usbDevice + "/idProduct", "7523\n");
    dir.Write(usbDevice + "/product", "USB Serial\n");
    dir.Write(usbDevice + "/busnum", "1\n");
    dir.Write(usbDevice + "/devnum", "9\n");
    dir.Write(usbDevice + "/" + usbPath + ":1.0/bInterfaceNumber", "00\n");
    if (!usbDriver.empty()) {
      dir.MakeDir(sys + "/bus/usb-serial/drivers/" + usbDriver);
      ASSERT_EQ(0, symlink((dir.Path() + "/" + sys + "/bus/usb-serial/drivers/" + usbDriver).c_str(),
                           (dir.Path() + "/" + port + "/driver").c_str()));
    }
  } else {
    dir.MakeDir(sys + "/bus/platform/drivers/serial8250");
    ASSERT_EQ(0, symlink((dir.Path() + "/" + sys + "/bus/platform/drivers/serial8250").c_str(),
                         (dir.Path() + "/" + port + "/driver").c_str()));
  }
  dir.MakeDir(sys + "/class/tty/" + tty);
  ASSERT_EQ(0, symlink((dir.Path() + "/" + port).c_str(),
                       (dir.Path() + "/" + sys + "/class/tty/" + tty + "/device").c_str()));
}
}  // namespace

TEST(WhatIsBehindTty, NamesWhatSysfsShows) {
  WorkDir dir;
  MakeOtherTty(dir, "ttyUSB3", true);
  MakeOtherTty(dir, "ttyS0", false);
  MakeOtherTty(dir, "ttyUSB4", true, "sys", "cp210x", "1-4");  // a CP210x with a customer's VID
  dir.MakeDir("sys/class/tty/tty1");
  const std::string sys = dir.Path() + "/sys";
  struct Case {
    const char* device;
    const char* what;
    bool otherVendor;
  } cases[] = {
      {"/dev/ttyUSB3", "the USB device 1a86:7523 (USB Serial)", true},
      {"/dev/ttyUSB4", "the USB device 1a86:7523 (USB Serial)", false},
      {"/dev/ttyS0", "a serial port of the serial8250 driver, not a USB device", false},
      {"/dev/tty1", "a virtual terminal with no device", false},
      {"/dev/pts/9", "a pseudo-terminal", false},
      {"/dev/ttyACM0", "no tty that sysfs knows", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    EXPECT_EQ(c.what, WhatIsBehindTty(sys, c.device));
    EXPECT_EQ(c.otherVendor, OtherUsbVendorBehindTty(sys, c.device));
  }
}

// No sidecar and no CP210x: one line on standard error says what is behind the port;
// standard output stays as it was, and no request goes to another vendor's device.
TEST_F(PtyTest, NoBridgeBehindThePortIsExplainedOnce) {
  const std::string tty = slaveName_.substr(slaveName_.find_last_of('/') + 1);
  struct Case {
    const char* name;
    bool otherVendor;
    std::string what;
  } cases[] = {{"pty", false, "a pseudo-terminal"},
               {"other vendor", true, "the USB device 1a86:7523 (USB Serial)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeUsb usb;
    const std::string sys = std::string("sys-") + (c.otherVendor ? "usb" : "none");
    dir_.MakeDir(sys);
    if (c.otherVendor) MakeOtherTty(dir_, tty, true, sys);
    SetUsbSeam(dir_.Path() + "/" + sys, &usb);
    CaptureConsole console;
    {
      LSerie port;
      ASSERT_TRUE(port.Open8N1("COM7", 115200));
      uint8_t part = 0;
      EXPECT_NE(0, BridgePartNumber(port, &part));
      EXPECT_NE(0, BridgeWriteLatch(port, 3, 3));
    }
    SetUsbSeam("", nullptr);
    EXPECT_TRUE(usb.requests.empty());
    EXPECT_EQ("\nNo CP210x bridge for COM7: no COM7.bridge sidecar beside it, and behind " + slaveName_ +
                  " is " + c.what + ".\n",
              console.err);
    EXPECT_EQ("", console.out);
  }
}

TEST_F(PtyUsbTest, AFailingTransferIsNamedByItsLibusbError) {
  usb_.result = -9;  // LIBUSB_ERROR_PIPE: the device stalled the request
  CaptureConsole console;
  LSerie port;
  ASSERT_TRUE(port.Open8N1("COM7", 115200));
  uint8_t part = 0;
  EXPECT_NE(0, BridgePartNumber(port, &part));
  EXPECT_NE(0, BridgeWriteLatch(port, 3, 3));
  EXPECT_EQ("\nThe USB bridge /dev/bus/usb/001/007 failed: LIBUSB_ERROR_PIPE.\n", console.err);
  EXPECT_EQ("", console.out);
}
