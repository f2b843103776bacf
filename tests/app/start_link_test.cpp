#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/start_link.h"
#include "micro/micro_pgm.h"
#include "tests/app/fakes.h"
#include "tests/support/capture_console.h"
#include "tests/support/work_dir.h"

namespace {

const char kIni[] = "[Setup]\ncomport=com7\n[Device Firmware]\nMicro=m.mot\n";
const char kOpened[] = "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102.";
const char kBootStart[] =
    "\nFlash is not programmed (BOOT MODE).\nMICRO Mode OK...Now starting the FDT program...\n";

struct StartLinkTest : ::testing::Test {
  StartLinkTest() {
    MicroBootProgrammed = false;
    dir.Write("Updater.ini", kIni);
    dir.Write("m.mot", "S0\r\n");
  }
  int Run() { return StartLink(port, ops, &written); }

  WorkDir dir;
  CaptureConsole console;
  StepClock clock{0};
  FakeLink link{clock};
  LSerie port;
  FakeOps ops{&port};
  bool written = true;
};

}  // namespace

TEST_F(StartLinkTest, FirmwareAnswerGivesOneAfterOneProbe) {
  link.reads = {12};
  EXPECT_EQ(1, Run());
  EXPECT_EQ(std::string(kOpened) + "\nFlash already programmed...Updating firmware", console.out);
  const std::vector<std::string> expected = {
      "open COM7 @0", "timeout 100 @0", "baud 115200 @0",  "timeout 100 @0",           "rts 0 @0",
      "dtr 0 @0",     "part @7000",     "latch 3/3 @7000", "write #DEVTYPE\n\r @7000", "read 12 @7200",
  };
  EXPECT_EQ(expected, link.events);
  EXPECT_TRUE(ops.calls.empty());
  EXPECT_FALSE(MicroBootProgrammed);
  EXPECT_FALSE(written);
  EXPECT_TRUE(port.IsOpen());
}

TEST_F(StartLinkTest, ProbeStopsAtTheFirstLongAnswer) {
  link.reads = {0, 2, 5};
  EXPECT_EQ(1, Run());
  EXPECT_EQ(3u, link.Only("write").size());
}

TEST_F(StartLinkTest, FailedReadCountsAsAFirmwareAnswer) {
  link.reads = {-1};
  EXPECT_EQ(1, Run());
  EXPECT_EQ(1u, link.Only("write").size());
  EXPECT_EQ(std::string(kOpened) + "\nFlash already programmed...Updating firmware", console.out);
}

TEST_F(StartLinkTest, BootProgramAnswerAsksForAReboot) {
  link.reads = {3};
  EXPECT_EQ(0, Run());
  EXPECT_EQ(
      std::string(kOpened) + "\nThe BOOT program needs to be reboot  -> Please reboot the card and try again",
      console.out);
  EXPECT_EQ(10u, link.Only("write #DEVTYPE\n\r").size());
  EXPECT_TRUE(link.Only("baud 9600").empty());
  EXPECT_TRUE(ops.calls.empty());
  EXPECT_FALSE(MicroBootProgrammed);
}

TEST_F(StartLinkTest, LastAnswerDecides) {
  // Only the length of the last read counts.
  link.reads = {0, 0, 0, 0, 0, 0, 0, 0, 0, 4};
  EXPECT_EQ(0, Run());
  EXPECT_EQ(10u, link.Only("write").size());
  EXPECT_NE(std::string::npos, console.out.find("Please reboot the card"));
}

TEST_F(StartLinkTest, SilentCardWithoutMicroFileFails) {
  dir.Write("Updater.ini", "[Setup]\ncomport=COM7\n");
  EXPECT_EQ(0, Run());
  EXPECT_EQ(
      std::string(kOpened) + kBootStart + "\nERROR: Unable to get the micro firmware from the .ini file.",
      console.out);
  EXPECT_EQ(10u, link.Only("write").size());
  EXPECT_EQ(std::vector<std::string>{"baud 9600 @10010"}, link.Only("baud 9600"));
  EXPECT_TRUE(ops.calls.empty());
  EXPECT_FALSE(MicroBootProgrammed);
}

TEST_F(StartLinkTest, SilentCardIsProgrammedInBootMode) {
  for (bool wrote : {true, false}) {
    MicroBootProgrammed = false;
    console.Clear();
    ops.calls.clear();
    ops.bootWritten = {wrote};
    port.Close();
    EXPECT_EQ(wrote ? 2 : 0, Run()) << wrote;  // a failed programming claims nothing
    EXPECT_EQ(std::vector<std::string>{"ProgramBootMode m.mot flag @9600"}, ops.calls);
    EXPECT_TRUE(MicroBootProgrammed);
    EXPECT_EQ(wrote, written);
    EXPECT_EQ(std::string(kOpened) + kBootStart + "\nTime : 0 minutes 0 seconds.\n", console.out);
  }
}

TEST_F(StartLinkTest, NoSyncHandsOverAndProgramsAgain) {
  ops.bootResults = {55, 1};
  ops.bootWritten = {false, true};
  EXPECT_EQ(2, Run());
  const std::vector<std::string> calls = {"ProgramBootMode m.mot flag @9600", "SendBootHandOver @115200",
                                          "ProgramBootMode m.mot flag @9600"};
  EXPECT_EQ(calls, ops.calls);
  EXPECT_TRUE(written);
  EXPECT_EQ(std::string(kOpened) + kBootStart +
                "\nYou are using an old firmware...Now programming the FLASH ...\n"
                "Be sure to upload the most recent firmware ",
            console.out);
}

TEST_F(StartLinkTest, NoSyncTwiceStillEndsAfterTheSecondProgramming) {
  ops.bootResults = {55};
  ops.bootWritten = {false};
  EXPECT_EQ(0, Run());
  EXPECT_EQ(3u, ops.calls.size());
  EXPECT_FALSE(written);
}

TEST_F(StartLinkTest, FailedHandOverGivesUp) {
  ops.bootResults = {55};
  ops.handOverOk = false;
  EXPECT_EQ(0, Run());
  const std::vector<std::string> calls = {"ProgramBootMode m.mot flag @9600", "SendBootHandOver @115200"};
  EXPECT_EQ(calls, ops.calls);
  EXPECT_EQ(std::string(kOpened) + kBootStart + "\nError Communication failed; Initialisation cancelled.",
            console.out);
  EXPECT_FALSE(written);
}

TEST_F(StartLinkTest, RefusedRatesEndTheStartUp) {
  struct Case {
    std::vector<int32_t> bootResults;
    uint32_t refused;
    const char* tail;
    size_t calls;
  } cases[] = {
      {{1}, 9600, "\nERROR: Unable to set the serial port baudrate.", 0},
      {{55}, 115200, "\nERROR", 1},
  };
  for (const auto& c : cases) {
    WorkDir d;
    d.Write("Updater.ini", kIni);
    d.Write("m.mot", "S0\r\n");
    CaptureConsole out;
    StepClock clk(0);
    FakeLink l{clk};
    l.refusedBauds = {c.refused};
    LSerie p;
    FakeOps o{&p};
    o.bootResults = c.bootResults;
    EXPECT_EQ(0, StartLink(p, o, nullptr)) << c.tail;
    EXPECT_EQ(c.calls, o.calls.size()) << c.tail;
    const std::string tail = c.tail;
    ASSERT_GE(out.out.size(), tail.size());
    EXPECT_EQ(tail, out.out.substr(out.out.size() - tail.size())) << c.tail;
  }
}

TEST_F(StartLinkTest, RefusedBootRateAfterHandOver) {
  ops.bootResults = {55};
  link.refusedBauds = {9600};
  // The first switch to 9600 is refused already: nothing is programmed.
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(ops.calls.empty());
}

TEST_F(StartLinkTest, FailuresBeforeTheProbe) {
  struct Case {
    const char* name;
    std::string ini;  // empty: no Updater.ini
    std::string out;
    std::string err;
    bool opened;
  } cases[] = {
      {"no file", "", "\nUnable to get the comport from the ini file.", "File error in GetField", false},
      {"no comport", "[Setup]\nport=COM7\n", "\nUnable to get the comport from the ini file.", "", false},
      {"LPT1", "[Setup]\ncomport=LPT1\n", "\nThe com port must be COMXX", "", false},
      {"prefix lower case", "[Setup]\ncomport=cOm9\n", "\nCannot open the COM9", "", true},
      {"no such port", "[Setup]\ncomport=COM12\n", "\nCannot open the COM12", "", true},
      {"longest name", "[Setup]\ncomport=COM" + std::string(20, 'x') + "\n",
       "\nCannot open the COM" + std::string(20, 'X'), "", true},
      {"name too long", "[Setup]\ncomport=COM" + std::string(21, 'x') + "\n",
       "\nThe com port name COM" + std::string(21, 'X') + " is too long (23 characters at most).", "", false},
  };
  for (auto c : cases) {
    WorkDir d;
    if (!c.ini.empty()) d.Write("Updater.ini", c.ini);
    // A missing file is named with the folder it was looked for in.
    if (c.ini.empty()) c.err += "\nThere is no Updater.ini in " + d.Path() + ".\n";
    CaptureConsole out;
    StepClock clk(0);
    FakeLink l{clk};
    LSerie p;
    FakeOps o{&p};
    EXPECT_EQ(0, StartLink(p, o, nullptr)) << c.name;
    EXPECT_EQ(c.out, out.out) << c.name;
    EXPECT_EQ(c.err, out.err) << c.name;
    EXPECT_EQ(c.opened, !l.Only("open").empty()) << c.name;
    EXPECT_EQ(0u, clk.Elapsed()) << c.name;
  }
}

TEST_F(StartLinkTest, MissingBridgeEndsAfterTheWait) {
  link.partResult = 1;
  EXPECT_EQ(0, Run());
  EXPECT_EQ(
      "\nSuccessfully open the com port COM7\nWait...\nUsb device : not found."
      "\nPlease Make Sure the Device is connected and powered.\r"
      "\nIf you still get this message please update the virtual com driver with the "
      "application: CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory.",
      console.out);
  EXPECT_EQ(std::vector<std::string>{"part @7000"}, link.Only("part"));
  EXPECT_TRUE(link.Only("latch").empty());
  EXPECT_TRUE(link.Only("write").empty());
}

TEST_F(StartLinkTest, PartNumberNames) {
  struct Case {
    uint8_t part;
    const char* text;
  } cases[] = {{1, "\nUsb device : CP2101."},
               {2, "\nUsb device : CP2102."},
               {3, "\nUsb device : CP2103."},
               {0, "\nUsb device : Unknown."},
               {4, "\nUsb device : Unknown."}};
  for (const auto& c : cases) {
    console.Clear();
    link.part = c.part;
    port.Close();
    link.reads = {5};
    EXPECT_EQ(1, Run());
    EXPECT_EQ(std::string("\nSuccessfully open the com port COM7\nWait...") + c.text +
                  "\nFlash already programmed...Updating firmware",
              console.out)
        << int(c.part);
  }
}

TEST_F(StartLinkTest, GpioFailureIsReportedAndIgnored) {
  link.latchResult = 1;
  link.reads = {7};
  EXPECT_EQ(1, Run());
  EXPECT_EQ(std::string(kOpened) + "\nCommand to GPIO failed\nFlash already programmed...Updating firmware",
            console.out);
}

TEST_F(StartLinkTest, DeadlineBoundsSlowReads) {
  link.readMs = 2000;  // each attempt takes 2.2 s: past 5 s after the third
  EXPECT_EQ(2, Run());
  EXPECT_EQ(3u, link.Only("write").size());
}

TEST(StartLinkWrap, DeadlineAcrossTheTickWrap) {
  MicroBootProgrammed = false;
  WorkDir dir;
  dir.Write("Updater.ini", kIni);
  CaptureConsole console;
  StepClock clock(0xFFFFFFFFu - 8000u);  // the probe starts just before the wrap
  FakeLink link{clock};
  link.reads = {3};
  LSerie port;
  FakeOps ops{&port};
  EXPECT_EQ(0, StartLink(port, ops, nullptr));
  EXPECT_EQ(10u, link.Only("write").size());
}
