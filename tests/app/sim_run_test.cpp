#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace {

const char kOpened[] = "\nSuccessfully open the com port COM7\nWait...";
const char kFirmwareUp[] =
    "\nUsb device : CP2102.\nFlash already programmed...Updating firmware"
    "\nNow communicating with the card to obtain version information..."
    "\nCard version 3 && RD version 2.10.";
const char kClosing[] =
    "\nReset Device.\n\nCom port closed.\n\nExit updater.\nPress any key to continue . . . ";

std::string BannerOf(const std::string& name, const std::string& software) {
  const std::string stars = "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *";
  const std::string right = "\t\t\t\t\t\t\t*\r*";
  return "\n\n" + stars + "\n" + right + "\t\t\t" + name + "\n*\t\t\t\t\t\t\t*\n" + right +
         "\tUpdater Version   -> 1.20\n*\t\t\t\t\t\t\t*\n" + right + software + "\n" + stars + "\n";
}

std::string IniText(const std::string& cardType, const std::string& device1 = "1.10") {
  return "[Setup]\r\ncomport=com7\r\n[Hardware]\r\nCard Type=" + cardType +
         "\r\n[Device Version]\r\ndevice1=" + device1 +
         "\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n"
         "[Device Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\n"
         "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";
}

const char kUpToDate[] =
    "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.10"
    "\nThe device 1 is up to date.\nThe device 5 is up to date."
    "\nThe Micro firmware is up to date.\nFPGA Version: 1.02\r\n"
    "\nThe FPGA bitstream is up to date.";

int RunProgram(std::vector<const char*> args = {}) {
  args.insert(args.begin(), "Updater.exe");
  Program program;
  return RunEntry(program, static_cast<int>(args.size()), args.data());
}

std::vector<std::pair<int, int>> Latches(const cardsim::Card& card) {
  std::vector<std::pair<int, int>> out;
  for (const auto& g : card.State().gpio) out.emplace_back(g.mask, g.latch);
  return out;
}

const std::vector<std::pair<int, int>> kStartAndReset = {{3, 3}, {2, 0}, {2, 2}};

}  // namespace

TEST(SimRun, UpToDateCardExitsZero) {
  WorkDir dir;
  dir.Write("Updater.ini", IniText("HDMITO3GSDI"));
  CaptureConsole console;
  SimWorld world;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0, RunProgram());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_EQ(std::string(kOpened) + kFirmwareUp + "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n" +
                BannerOf("HDMI TO 3G-SDI rev.3", "\tSoftware Version   -> 2.10") + kUpToDate + kClosing,
            console.out);
  EXPECT_EQ("", console.err);
  EXPECT_EQ(kStartAndReset, Latches(world.Card()));
  const auto& gpio = world.Card().State().gpio;
  ASSERT_EQ(3u, gpio.size());
  EXPECT_EQ(cardsim::Ms(500), gpio[2].at - gpio[1].at);
  EXPECT_EQ(0u, world.PortsOpen());
}

TEST(SimRun, OutdatedDeviceWithoutItsFileExitsOne) {
  WorkDir dir;
  dir.Write("Updater.ini", IniText("HDMITO3GSDI", "1.20"));
  CaptureConsole console;
  SimWorld world;
  EXPECT_EQ(1, RunProgram());
  EXPECT_NE(std::string::npos,
            console.out.find("\nDevice1 Version: 1.10\nDevice5 Version: 1.10"
                             "\nThe device 1 need to be updated.\nThe device 5 is up to date."));
  EXPECT_NE(std::string::npos, console.out.find("\nThe FPGA bitstream is up to date."
                                                "\nLooking for Device1 update file."
                                                "\nThe Device1 update file cannot be retrieved or opened."
                                                "\nNothing was written to the card." +
                                                std::string(kClosing)));
}

TEST(SimRun, ThreeGModelsStandInForEachOther) {
  struct Case {
    const char* answer;
    const char* configured;
  } cases[] = {{"#DEVTYPE 3GSDITOHDMI\n", "SL-3GSDITOHDMI"}, {"#DEVTYPE SL-3GSDITOHDMI\n", "3GSDITOHDMI"}};
  for (const auto& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", IniText(c.configured));
    CaptureConsole console;
    cardsim::CardConfig config;
    config.firmware.modelAnswer = c.answer;
    SimWorld world(config);
    EXPECT_EQ(0, RunProgram()) << c.answer;
    EXPECT_NE(std::string::npos,
              console.out.find(std::string("\nAnswer to devtype: ") + c.answer +
                               BannerOf("3G-SDI TO HDMI rev.3", "\tSoftware Version   -> 2.10") + kUpToDate +
                               kClosing))
        << c.answer;
  }
}

TEST(SimRun, WrongModelIsRefused) {
  WorkDir dir;
  dir.Write("Updater.ini", IniText("3GSDITOHDMI"));
  CaptureConsole console;
  SimWorld world;
  EXPECT_EQ(1, RunProgram({"STATUS"}));
  EXPECT_EQ(std::string(kOpened) + kFirmwareUp + "\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n" +
                "\nError wrong card type for that updater.\n" + kClosing,
            console.out);
  EXPECT_EQ(kStartAndReset, Latches(world.Card()));
}

TEST(SimRun, CardWithoutVersionAnswerShowsUnknown) {
  WorkDir dir;
  dir.Write("Updater.ini", IniText("HDMITO3GSDI"));
  CaptureConsole console;
  cardsim::CardConfig config;
  config.firmware.answersDeversion = false;
  SimWorld world(config);
  EXPECT_EQ(0, RunProgram());
  EXPECT_NE(std::string::npos,
            console.out.find(BannerOf("HDMI TO 3G-SDI rev.3", "\tSoftware Version  -> Unknown")));
}

TEST(SimRun, BootProgramAsksForAReboot) {
  WorkDir dir;
  dir.Write("Updater.ini", IniText("HDMITO3GSDI"));
  CaptureConsole console;
  cardsim::CardConfig config;
  config.start = cardsim::MicroStart::BootProgram;
  SimWorld world(config);
  EXPECT_EQ(1, RunProgram());
  EXPECT_EQ(std::string(kOpened) +
                "\nUsb device : CP2102."
                "\nThe BOOT program needs to be reboot  -> Please reboot the card and try again" +
                kClosing,
            console.out);
  EXPECT_EQ(kStartAndReset, Latches(world.Card()));
}

TEST(SimRun, BlankCardWithoutMicroFile) {
  for (auto start : {cardsim::MicroStart::Blank, cardsim::MicroStart::BootRom}) {
    WorkDir dir;
    dir.Write("Updater.ini", IniText("HDMITO3GSDI"));
    CaptureConsole console;
    cardsim::CardConfig config;
    config.start = start;
    SimWorld world(config);
    EXPECT_EQ(1, RunProgram());
    EXPECT_EQ(std::string(kOpened) +
                  "\nUsb device : CP2102.\nFlash is not programmed (BOOT MODE)."
                  "\nMICRO Mode OK...Now starting the FDT program...\n"
                  "\nERROR: Unable to get the micro firmware from the .ini file." +
                  kClosing,
              console.out);
    EXPECT_EQ(9600u, world.HostBaud());
    EXPECT_FALSE(MicroBootProgrammed);
  }
}

TEST(SimRun, StartUpFailures) {
  const char kNoBridge[] =
      "\nUsb device : not found."
      "\nPlease Make Sure the Device is connected and powered.\r"
      "\nIf you still get this message please update the virtual com driver with the "
      "application: CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory.";
  struct Case {
    const char* name;
    std::string ini;
    bool bridgeFails;
    std::string out;
    bool gpio;
  } cases[] = {
      {"no comport", "[Setup]\r\nport=COM7\r\n", false, "\nUnable to get the comport from the ini file.",
       false},
      {"LPT1", "[Setup]\r\ncomport=LPT1\r\n", false, "\nThe com port must be COMXX", false},
      {"no such port", "[Setup]\r\ncomport=COM9\r\n", false, "\nCannot open the COM9", false},
      {"no bridge", "[Setup]\r\ncomport=COM7\r\n", true, std::string(kOpened) + kNoBridge, false},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", c.ini);
    CaptureConsole console;
    cardsim::CardConfig config;
    config.wire.bridgeFails = c.bridgeFails;
    SimWorld world(config);
    EXPECT_EQ(1, RunProgram()) << c.name;
    EXPECT_EQ(c.out + kClosing, console.out) << c.name;
    EXPECT_TRUE(world.Card().State().gpio.empty()) << c.name;
    EXPECT_EQ(0u, world.Card().State().link.hostBytes) << c.name;
  }
}

namespace {
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}
}  // namespace

// A card that answers nothing after the start-up probe (20) or only with an unknown
// model (99) is asked 15 times, then the run ends with its message and the reset.
TEST(SimRun, IdentificationGivesUpAfterFifteenAttempts) {
  struct Case {
    const char* name;
    cardsim::FirmwareKind kind;
    const char* model;
    const char* message;
  } cases[] = {
      {"silent", cardsim::FirmwareKind::SilentAfterProbe, "#DEVTYPE HDMITO3GSDI\n",
       "\nError : The Micro does not respond.\n"},
      {"unknown model", cardsim::FirmwareKind::Current, "#DEVTYPE HDMITO3GSDI\r",
       "\nError : The card model is unknown the updater cannot be executed.\n"},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", IniText("HDMITO3GSDI"));
    CaptureConsole console;
    cardsim::CardConfig config;
    config.firmware.kind = c.kind;
    config.firmware.modelAnswer = c.model;
    SimWorld world(config);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(1, RunProgram()) << c.name;
    EXPECT_EQ(15u, Count(console.out, "\nNow communicating with the card to obtain version information..."))
        << c.name;
    EXPECT_NE(std::string::npos, console.out.find(std::string(c.message) + kClosing)) << c.name;
    EXPECT_EQ(std::string::npos, console.out.find("* * *")) << c.name;
    EXPECT_EQ(kStartAndReset, Latches(world.Card())) << c.name;
    // Half an hour of time-outs on the virtual clock, a moment in real time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.name;
  }
}
