#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "link/cp210x_usb.h"
#include "link/port_discovery.h"
#include "micro/micro_pgm.h"
#include "tests/link/fake_sysfs.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

#if !defined(_WIN32)
#include <unistd.h>

namespace {

// Points the CP210x access at the fake tree for the test's lifetime.
struct SysfsSeam {
  explicit SysfsSeam(const WorkDir& dir) { SetUsbSeam(dir.Path() + "/sys", nullptr); }
  ~SysfsSeam() { SetUsbSeam("", nullptr); }
};

const FakeUsbSerial kCp2102 = {
    "ttyUSB0", "cp210x", "10c4", "ea60", "0001", "CP2102 USB to UART Bridge Controller", "1-2"};
const FakeUsbSerial kFtdi = {"ttyUSB1", "ftdi_sio", "0403", "6001", "A50285BI", "FT232R USB UART", "1-3"};
// The driver not bound yet: told by its IDs.
const FakeUsbSerial kCp2105 = {"ttyUSB2", "", "10c4", "ea70", "CARD42", "CP2105 Dual USB to UART Bridge",
                               "1-4"};
const FakeUsbSerial kNoSerial = {"ttyUSB10", "cp210x", "10c4", "ea60", "", "CP2102", "2-1"};

void MakeBench(const WorkDir& dir) {
  for (const auto& d : {kCp2102, kFtdi, kCp2105, kNoSerial}) MakeUsbSerial(dir, d);
  MakePlainTty(dir, "ttyS0");
}

int RunWords(std::vector<const char*> words) {
  words.insert(words.begin(), "updater");
  Program program;
  MicroBootProgrammed = false;
  return RunCommandLine(program, static_cast<int>(words.size()), words.data());
}

}  // namespace

TEST(ListPorts, OnlyTheCp210xPortsOfTheSysfsTree) {
  const struct {
    const char* name;
    bool bench;
    std::string want;
  } cases[] = {
      {"bench", true,
       "COM1\t10c4:ea60\t0001\tCP2102 USB to UART Bridge Controller\t1-2\n"
       "COM3\t10c4:ea70\tCARD42\tCP2105 Dual USB to UART Bridge\t1-4\n"
       "COM11\t10c4:ea60\t-\tCP2102\t2-1\n"},
      {"no tty at all", false, ""},
  };
  // Nothing to list is said on standard error.
  const std::string nothing = "No port with a CP210x behind it, and no simulated card here.\n";
  for (const auto& c : cases) {
    WorkDir dir;
    if (c.bench) MakeBench(dir);
    SysfsSeam seam(dir);
    EXPECT_EQ(c.want, PortListingText(ListBridgePorts())) << c.name;
    CaptureConsole console;
    EXPECT_EQ(0, RunWords({"--list-ports"})) << c.name;
    EXPECT_EQ(c.want, console.out) << c.name;
    EXPECT_EQ(c.bench ? "" : nothing, console.err) << c.name;
  }
}

TEST(ListPorts, SimulatedCardsOfTheWorkingDirectory) {
  WorkDir dir;
  MakeUsbSerial(dir, kCp2102);
  SysfsSeam seam(dir);
  dir.Write("COM7", "");
  dir.Write("COM7.bridge", "");
  dir.Write("COM12", "");
  dir.Write("COM12.bridge", "");
  dir.Write("COM8", "");         // no sidecar: not a simulated card
  dir.Write("COM9.bridge", "");  // a sidecar without its port
  CaptureConsole console;
  EXPECT_EQ(0, RunWords({"--list-ports", "STATUS"}));
  EXPECT_EQ(
      "COM1\t10c4:ea60\t0001\tCP2102 USB to UART Bridge Controller\t1-2\n"
      "COM12\t-\t-\tsimulated card (COM12.bridge)\t-\n"
      "COM7\t-\t-\tsimulated card (COM7.bridge)\t-\n",
      console.out);
}

TEST(ResolvePortName, ComNamesSerialNumbersAndDevicePaths) {
  WorkDir dir;
  MakeBench(dir);
  MakeUsbSerial(dir, {"ttyUSB5", "cp210x", "10c4", "ea60", "TWIN", "CP2102", "3-1"});
  MakeUsbSerial(dir, {"ttyUSB6", "cp210x", "10c4", "ea60", "TWIN", "CP2102", "3-2"});
  SysfsSeam seam(dir);
  dir.MakeDir("dev/serial/by-id");
  ASSERT_EQ(0, symlink("../../ttyUSB2",
                       (dir.Path() + "/dev/serial/by-id/usb-Silicon_Labs_CP2105-if00-port0").c_str()));
  dir.Write("elsewhere/ttyUSB0", "");
  const std::string dev = dir.Path() + "/dev/";
  const struct {
    std::string given;
    std::string want;
  } cases[] = {
      {"COM3", "COM3"},
      {"com12", "COM12"},
      {"serial:0001", "COM1"},
      {"serial:CARD42", "COM3"},
      {"serial:card42", ""},    // serial numbers are compared exactly
      {"serial:A50285BI", ""},  // an FTDI adapter is no CP210x
      {"serial:TWIN", ""},      // two bridges answer: neither is taken
      {"serial:-", ""},
      {"serial:NOPE", ""},
      {"usb-path:1-2", "COM1"},
      {"usb-path:2-1", "COM11"},
      {"usb-path:1-3", ""},  // the FTDI adapter's place
      {"usb-path:1-9", ""},
      {"usb-path:3-1", "COM6"},
      {"usb-path:", ""},
      {"usb-path:-", ""},
      {dev + "ttyUSB0", "COM1"},
      {dev + "serial/by-id/usb-Silicon_Labs_CP2105-if00-port0", "COM3"},
      {dev + "ttyUSB1", "COM2"},  // a tty like any other: the bridge check judges it
      {dev + "ttyS0", ""},        // no ttyUSB: the port layer has no name for it
      {dev + "ttyUSB9", ""},      // no such node
      {dir.Path() + "/elsewhere/ttyUSB0", "COM1"},
      {"LPT1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, ResolvePortName(c.given)) << c.given;

  // A working-directory entry of the same COM name would be opened instead: refused.
  ASSERT_EQ(0, symlink("/dev/null", "COM1"));
  EXPECT_EQ("", ResolvePortName(dev + "ttyUSB0"));
  ASSERT_EQ(0, unlink("COM1"));
  ASSERT_EQ(0, symlink((dev + "ttyUSB0").c_str(), "COM1"));
  EXPECT_EQ("COM1", ResolvePortName(dev + "ttyUSB0"));
}

namespace {
const char kIniOtherPort[] =
    "[Setup]\r\ncomport=COM9\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
    "[Device Version]\r\ndevice1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n"
    "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";
const char kClosing[] =
    "\nReset Device.\n\nCom port closed.\n\nExit updater.\nPress any key to continue . . . ";
}  // namespace

// --port replaces Updater.ini's port (COM9 here, which does not exist); a COMn that
// names no port takes the path of a port that cannot be opened, and a serial number or
// device path that names no single CP210x is refused before any port is opened.
TEST(PortOption, OpensTheCardItNames) {
  WorkDir dir;
  MakeBench(dir);
  MakeUsbSerial(dir, {"ttyUSB5", "cp210x", "10c4", "ea60", "TWIN", "CP2102", "3-1"});
  MakeUsbSerial(dir, {"ttyUSB6", "cp210x", "10c4", "ea60", "TWIN", "CP2102", "3-2"});
  SysfsSeam seam(dir);
  dir.Write("Updater.ini", kIniOtherPort);
  dir.MakeDir("dev/serial/by-id");
  ASSERT_EQ(0, symlink("../../ttyUSB2", (dir.Path() + "/dev/serial/by-id/cp2105").c_str()));
  dir.Write("dev/ttyUSB1", "");
  const std::string byId = dir.Path() + "/dev/serial/by-id/cp2105";
  const std::string missing = dir.Path() + "/dev/ttyUSB9";
  const std::string uart = dir.Path() + "/dev/ttyS0";
  const std::string ftdi = dir.Path() + "/dev/ttyUSB1";
  const struct {
    std::string port;
    int status;
    std::string start;  // how the console begins
    std::string err;
    uint32_t opens;
  } cases[] = {
      {"com3", 0, "\nSuccessfully open the com port COM3\nWait...\nUsb device : CP2102.", "", 1},
      {"serial:CARD42", 0, "\nSuccessfully open the com port serial:CARD42\nWait...", "", 1},
      {byId, 0, "\nSuccessfully open the com port " + byId + "\nWait...", "", 1},
      {"serial:0001", 1, "\nCannot open the serial:0001" + std::string(kClosing), "",
       0},  // COM1: no card there
      {"COM4", 1, "\nCannot open the COM4" + std::string(kClosing), "", 0},
      {"serial:NOPE", 2, "",
       "No CP210x bridge has the serial number NOPE; updater --list-ports lists the bridges.\n", 0},
      {"serial:TWIN", 2, "",
       "2 CP210x bridges have the serial number TWIN; give the port by its name instead (updater "
       "--list-ports "
       "lists them).\n",
       0},
      {"usb-path:1-4", 0, "\nSuccessfully open the com port usb-path:1-4\nWait...", "", 1},
      {"usb-path:1-9", 2, "",
       "No CP210x bridge is plugged in at the USB location 1-9; updater --list-ports lists the bridges.\n",
       0},
      {"usb-path:1-3", 2, "",  // the FTDI adapter's place
       "No CP210x bridge is plugged in at the USB location 1-3; updater --list-ports lists the bridges.\n",
       0},
      {missing, 2, "", "No device " + missing + "; updater --list-ports lists the CP210x ports.\n", 0},
      {uart, 2, "", uart + " is not a CP210x port: behind it is a serial port that is not a USB device.\n",
       0},
      {ftdi, 2, "",
       ftdi + " is not a CP210x port: behind it is the USB device 0403:6001 (FT232R USB UART).\n", 0},
  };
  for (const auto& c : cases) {
    CaptureConsole console;
    SimWorld world(cardsim::CardConfig(), "COM3");
    EXPECT_EQ(c.status, RunWords({"--port", c.port.c_str()})) << c.port;
    EXPECT_EQ(c.start, console.out.substr(0, c.start.size())) << c.port << "\n" << console.out;
    if (c.status == 2) {
      EXPECT_EQ("", console.out) << c.port;
    }
    // A run that reached the card ends standard error with its closing verdict.
    const size_t verdict = console.err.find("Outcome: ");
    EXPECT_EQ(c.status == 2, verdict == std::string::npos) << c.port;
    EXPECT_EQ(c.err, console.err.substr(0, verdict)) << c.port;
    EXPECT_EQ(c.opens, world.OpenCount()) << c.port;
    if (c.status == 0) {
      EXPECT_NE(std::string::npos,
                console.out.find("\nThe FPGA bitstream is up to date." + std::string(kClosing)));
    }
  }
}
#endif
