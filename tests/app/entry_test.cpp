/*
 * Runs the updater's entry function from start-up to the closing messages against a fake link,
 * fake card operations and a stepped clock, and compares the printed text, the recorded calls and
 * the exit status. The fixture writes a configuration under which nothing needs updating; a test
 * then changes the ini, the link's reads or the fake results before it calls Run. Run builds the
 * argument vector, and Action cuts out what was printed between banner and closing text. The
 * banner is also tested directly, and one last test starts the real program objects on a port name
 * that is refused.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/banner.h"
#include "app/entry.h"
#include "micro/micro_pgm.h"
#include "tests/app/fakes.h"
#include "tests/support/capture_console.h"
#include "tests/support/work_dir.h"

namespace {

// One star and 28 times " *" make 29 stars in 57 columns, so the last star stands in column 56
// counted from 0.
const std::string kStars = [] {
  std::string s = "*";
  for (int i = 0; i < 28; ++i) s += " *";
  return s;
}();

// Builds the expected banner. `right` draws the right border first: seven tabs reach column 56
// with tab stops of 8, under the last star of kStars, and the carriage return then goes back to
// draw the left star and the text. `software` is passed as a whole line because its spacing
// differs between a known and an unknown version.
std::string Banner(const std::string& name, const std::string& software) {
  const std::string right = "\t\t\t\t\t\t\t*\r*";
  return "\n\n" + kStars + "\n" + right + "\t\t\t" + name + "\n*\t\t\t\t\t\t\t*\n" + right +
         "\tUpdater Version   -> 1.20\n*\t\t\t\t\t\t\t*\n" + right + software + "\n" + kStars + "\n";
}

// The text before the banner on the normal path, with the port name from IniText. It is also the
// start of the output when identification fails, where no banner follows.
const char kLinkUp[] =
    "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102."
    "\nFlash already programmed...Updating firmware";
// The versions equal those in IniText, so each component is reported as up to date. Devices and
// Micro are handled before the FPGA, whose version text carries a carriage return, like the
// "1.01\r" set in a later test.
const char kUpToDate[] =
    "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.10"
    "\nThe device 1 is up to date.\nThe device 5 is up to date."
    "\nThe Micro firmware is up to date.\nFPGA Version: 1.02\r\n"
    "\nThe FPGA bitstream is up to date.";
const char kClosing[] = "\nCom port closed.\n\nExit updater.\n";

// `extra` is put after the [Device Firmware] keys, so it must start with its own section header or
// its keys would fall into that section. Without `extra` there is no [Force Update] section.
std::string IniText(const std::string& cardType, const std::string& extra = "") {
  return "[Setup]\ncomport=COM7\n[Hardware]\nCard Type=" + cardType +
         "\n[Device Version]\ndevice1=1.10\ndevice5=1.10\nFPGA=1.02\nMicro=2.05\n"
         "[Device Firmware]\ndevice1=d1.bin\ndevice5=d5.bin\nFPGA=fpga.bin\nMicro=m.mot\n"
         "EDID=edid.bin\n" +
         extra;
}
// Each key has to be written out as 0, because a missing key counts as forced: the boot mode test
// names only EDID and expects the other components to be programmed.
const char kNoForce[] = "[Force Update]\ndevice1=0\ndevice5=0\nFPGA=0\nMicro=0\nEDID=0\n";

// The fixture's default state leads to a successful run that writes nothing. The firmware files
// hold just "x", which is enough because the fake operations record the file names and the tests
// need the files only to exist.
struct EntryTest : ::testing::Test {
  EntryTest() {
    MicroBootProgrammed = false;
    dir.Write("Updater.ini", IniText("HDMITO3GSDI", kNoForce));
    for (const char* f : {"d1.bin", "d5.bin", "fpga.bin", "m.mot", "edid.bin"}) dir.Write(f, "x");
    // 12 leads to the "already programmed" path of kLinkUp; other tests use 0 for boot mode and 3
    // for a requested reboot.
    link.reads = {12};
  }
  // The flag is global and would otherwise carry over from a boot mode test into the next one.
  ~EntryTest() override { MicroBootProgrammed = false; }

  // Takes the arguments without the program name. The name is inserted before any c_str() is
  // taken, since a later change to `args` could leave the pointers dangling. The closing null is
  // not included in the count.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "Updater.exe");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return RunEntry(port, ops, static_cast<int>(args.size()), argv.data());
  }
  // What the run printed between the banner and the closing messages.
  std::string Action() const {
    // Works only for the default card and version. With any other banner, or without the closing
    // text, it returns a marker that matches no expected action.
    const std::string banner = Banner("HDMI TO 3G-SDI rev.3", "\tSoftware Version   -> 2.10");
    const size_t from = console.out.find(banner);
    const size_t to = console.out.rfind(kClosing);
    if (from == std::string::npos || to == std::string::npos) return "<no banner>";
    return console.out.substr(from + banner.size(), to - from - banner.size());
  }

  // Members are built in this order and destroyed in reverse: `link` holds a reference to `clock`
  // and `ops` a pointer to `port`, so each must come after what it refers to.
  WorkDir dir;
  CaptureConsole console;
  StepClock clock{0};
  FakeLink link{clock};
  LSerie port;
  FakeOps ops{&port};
};

}  // namespace

TEST_F(EntryTest, UpdateCheckRunThenResetAndClose) {
  // The stepped clock reaches 12700 ms in this run, yet real time must stay under a second: a wait
  // that bypassed the fake clock would show up here.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Run({}));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_LT(took, std::chrono::seconds(1));

  const std::string expected = std::string(kLinkUp) +
                               Banner("HDMI TO 3G-SDI rev.3", "\tSoftware Version   -> 2.10") + kUpToDate +
                               "\nReset Device.\n" + kClosing;
  ASSERT_GE(console.out.size(), expected.size());
  // Only the beginning is compared, since more text may follow the closing messages before the key
  // is read.
  EXPECT_EQ(expected, console.out.substr(0, expected.size()));
  EXPECT_EQ(1, console.keyReads);
  EXPECT_EQ(1, ops.identifyCalls);
  // The reset is a pulse: the latch changes at 12200 and again at 12700, so it lasts 500 ms, and
  // the port is closed only after the second write.
  const std::vector<std::string> tail = {"latch 2/0 @12200", "latch 2/2 @12700", "close @12700"};
  const std::vector<std::string> last(link.events.end() - 3, link.events.end());
  EXPECT_EQ(tail, last);
  EXPECT_FALSE(port.IsOpen());
}

TEST_F(EntryTest, BannerOfAnUnknownSoftwareVersion) {
  // The expected line has two spaces before the arrow; a known version has three.
  ops.firmwareVersion = "E";
  EXPECT_EQ(0, Run({}));
  EXPECT_NE(std::string::npos,
            console.out.find(Banner("HDMI TO 3G-SDI rev.3", "\tSoftware Version  -> Unknown")));
}

// The first banner is spelled out in full, independent of the Banner helper, so that a mistake
// shared by helper and program cannot pass. The later ones can then use the helper.
TEST(Banner, DrawnByteForByte) {
  CaptureConsole console;
  PrintBanner(8, "2.10");
  EXPECT_EQ(
      "\n\n* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n"
      "\t\t\t\t\t\t\t*\r*\t\t\t3G-SDI TO HDMI rev.3\n"
      "*\t\t\t\t\t\t\t*\n"
      "\t\t\t\t\t\t\t*\r*\tUpdater Version   -> 1.20\n"
      "*\t\t\t\t\t\t\t*\n"
      "\t\t\t\t\t\t\t*\r*\tSoftware Version   -> 2.10\n"
      "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n",
      console.out);
  console.Clear();
  PrintBanner(1, "E7");  // any text beginning with E counts as no version
  EXPECT_EQ(Banner("DVI TO SDI", "\tSoftware Version  -> Unknown"), console.out);
  console.Clear();
  // The version comes from the card and must be printed as plain data. Used as a format string,
  // "%s%n" would read and write through arguments that do not exist.
  PrintBanner(7, "%s%n");
  EXPECT_EQ(Banner("HDMI TO 3G-SDI rev.3", "\tSoftware Version   -> %s%n"), console.out);
}

TEST(Banner, CardNames) {
  // The index is the card code. Code 0 has no name, and 8 and 9 share one.
  const char* names[] = {nullptr,
                         "DVI TO SDI",
                         "DL-SDI TO DVI",
                         "SL-SDI TO DVI",
                         "HDMI TO SDI",
                         "DL-SDI TO HDMI",
                         "SL-SDI TO HDMI",
                         "HDMI TO 3G-SDI rev.3",
                         "3G-SDI TO HDMI rev.3",
                         "3G-SDI TO HDMI rev.3"};
  for (int code = 0; code <= 9; ++code) {
    if (names[code]) {
      EXPECT_STREQ(names[code], CardName(code)) << code;
    } else {
      EXPECT_EQ(nullptr, CardName(code));
    }
  }
  // These lie outside the table on both sides; 20, 21 and 99 are identification results, not
  // cards, and must not index past the end.
  for (int code : {-1, 10, 20, 21, 99}) EXPECT_EQ(nullptr, CardName(code)) << code;
}

// 20 (no answer) and 99 (unknown model) are tried again, up to 15 calls, and the last result picks
// the message: fourteen 99s and then a 20 report a silent Micro. A card code or 21 ends the
// attempts at once, so {20, 21} takes 2 calls. A list shorter than the calls made stands for its
// last result repeated.
TEST_F(EntryTest, IdentificationAttempts) {
  struct Case {
    std::vector<int> results;
    int calls;
    const char* message;  // null: accepted
  } cases[] = {
      {{7}, 1, nullptr},
      {{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 7}, 15, nullptr},
      {{99, 20, 99, 7}, 4, nullptr},
      {{20}, 15, "\nError : The Micro does not respond.\n"},
      {{99}, 15, "\nError : The card model is unknown the updater cannot be executed.\n"},
      {{99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 20},
       15,
       "\nError : The Micro does not respond.\n"},
      {{20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 99},
       15,
       "\nError : The card model is unknown the updater cannot be executed.\n"},
      {{21}, 1, "\nError wrong card type for that updater.\n"},
      {{20, 21}, 2, "\nError wrong card type for that updater.\n"},
      {{4}, 1, "\nError wrong card type for that updater.\n"},
  };
  for (const auto& c : cases) {
    console.Clear();
    // The cases share one fixture, so the recorded calls and the counter have to be emptied before
    // each run.
    ops.calls.clear();
    ops.identifyCalls = 0;
    ops.identifyResults = c.results;
    const int status = Run({});
    EXPECT_EQ(c.calls, ops.identifyCalls) << c.calls;
    if (c.message) {
      EXPECT_EQ(1, status);
      // The comparison ends with the closing text; sizeof counts the terminating null, hence the
      // -1. A refused card is still reset.
      EXPECT_EQ(std::string(kLinkUp) + c.message + "\nReset Device.\n" + kClosing,
                console.out.substr(0, console.out.rfind(kClosing) + sizeof kClosing - 1));
      // After a refusal no version is queried and nothing is programmed.
      EXPECT_TRUE(ops.calls.empty());
    } else {
      EXPECT_EQ(0, status);
      EXPECT_EQ(std::string(kUpToDate) + "\nReset Device.\n", Action());
    }
  }
}

// Cards 8 and 9 accept either of the two 3GSDITOHDMI names, while 7 accepts only its own. Card 1
// is refused even with a name that seems to fit, and "HDMITO3G-SDI" shows that the spelling must
// be exact.
TEST_F(EntryTest, CardTypeCheck) {
  struct Case {
    int card;
    const char* configured;
    const char* name;  // null: refused
  } cases[] = {
      {7, "HDMITO3GSDI", "HDMI TO 3G-SDI rev.3"},
      {8, "3GSDITOHDMI", "3G-SDI TO HDMI rev.3"},
      {9, "SL-3GSDITOHDMI", "3G-SDI TO HDMI rev.3"},
      {8, "SL-3GSDITOHDMI", "3G-SDI TO HDMI rev.3"},
      {9, "3GSDITOHDMI", "3G-SDI TO HDMI rev.3"},
      {7, "3GSDITOHDMI", nullptr},
      {8, "HDMITO3GSDI", nullptr},
      {9, "HDMITO3GSDI", nullptr},
      {7, "HDMITO3G-SDI", nullptr},
      {7, "", nullptr},
      {1, "DVITOSDI", nullptr},
  };
  for (const auto& c : cases) {
    console.Clear();
    ops.identifyResults = {c.card};
    dir.Write("Updater.ini", IniText(c.configured, kNoForce));
    // STATUS keeps the accepted cases free of an update. The refused ones reset the card even
    // though a command was given.
    const int status = Run({"STATUS"});
    if (c.name) {
      EXPECT_EQ(0, status) << c.card << c.configured;
      EXPECT_NE(std::string::npos, console.out.find(Banner(c.name, "\tSoftware Version   -> 2.10")))
          << c.card << c.configured;
    } else {
      EXPECT_EQ(1, status) << c.card << c.configured;
      EXPECT_EQ(std::string(kLinkUp) + "\nError wrong card type for that updater.\n" + "\nReset Device.\n" +
                    kClosing,
                console.out.substr(0, console.out.rfind(kClosing) + sizeof kClosing - 1))
          << c.card << c.configured;
    }
  }
}

TEST_F(EntryTest, CommandLine) {
  // The longest accepted file name and the first one that is too long.
  const std::string longName(259, 'n');
  const std::string tooLong(260, 'n');
  const char kUsage[] = "Must be VERIFY, STATUS, CMD, GAMMA.\n";
  const char kTooLong[] = "\nThe file name is too long (259 characters at most).\n";
  // Keywords and device names ignore case, but file names are passed on unchanged. Status 2 means
  // a bad command line, 1 a command that cannot be carried out. The length limit applies only
  // where the argument is a file: after VERIFY a 260-character text is simply no device name, and
  // STATUS ignores it.
  struct Case {
    std::vector<std::string> args;
    std::string action;
    int status;
  } cases[] = {
      {{"REMOTE", "s.txt"}, "<RunRemoteScript s.txt>", 0},
      {{"remote", "Dir/S.TXT"}, "<RunRemoteScript Dir/S.TXT>", 0},
      {{"REMOTE", "s.txt", "more", "args"}, "<RunRemoteScript s.txt>", 0},
      {{"REMOTE"}, kUsage, 2},
      {{"REMOTE", longName}, "<RunRemoteScript " + longName + ">", 0},
      {{"REMOTE", tooLong}, kTooLong, 2},
      {{"VERIFY", "DEVICE1"}, "<VerifyDevice 1 d1.bin>", 0},
      {{"verify", "device5"}, "<VerifyDevice 5 d5.bin>", 0},
      {{"Verify", "Device1"}, "<VerifyDevice 1 d1.bin>", 0},
      {{"VERIFY", "fpga"}, "\nVerify is not implemented yet for the FPGA.\n", 1},
      {{"VERIFY", "Micro"}, "\nVerify is not supported by the MICRO.\n", 1},
      {{"VERIFY", "EDID"}, "\nVerify is not implemented yet for the EDID.\n", 1},
      {{"VERIFY", "DEVICE2"},
       "\nBad arguments: VERIFY must be follow by device name: DEVICE1, DEVICE5...\n",
       2},
      {{"VERIFY", "DEVICE1 "},
       "\nBad arguments: VERIFY must be follow by device name: DEVICE1, DEVICE5...\n",
       2},
      {{"VERIFY", tooLong},
       "\nBad arguments: VERIFY must be follow by device name: DEVICE1, DEVICE5...\n",
       2},
      {{"VERIFY"}, kUsage, 2},
      {{"STATUS"}, "<ShowStatus >", 0},
      {{"status", "stray"}, "<ShowStatus >", 0},
      {{"STATUS", tooLong}, "<ShowStatus >", 0},
      {{"GAMMA", "g.csv"}, "<UploadGamma g.csv>", 0},
      {{"gamma", "G.CSV"}, "<UploadGamma G.CSV>", 0},
      {{"GAMMA"}, kUsage, 2},
      {{"GAMMA", tooLong}, kTooLong, 2},
      {{"CMD", "x"}, kUsage, 2},
      {{"STATUSX"}, kUsage, 2},
      {{" STATUS"}, kUsage, 2},
      {{""}, kUsage, 2},
      {{std::string(107, 'S')}, kUsage, 2},
      {{"STATUS" + std::string(300, ' ')}, kUsage, 2},
  };
  for (const auto& c : cases) {
    console.Clear();
    ops.calls.clear();
    const int status = Run(c.args);
    // Cut to 20 characters so that the very long arguments do not flood a failure message.
    const std::string label =
        c.args[0].substr(0, 20) + " " + (c.args.size() > 1 ? c.args[1].substr(0, 20) : "");
    EXPECT_EQ(c.status, status) << label;
    EXPECT_EQ(c.action, Action()) << label;
    // A command never resets the card.
    EXPECT_EQ(std::string::npos, console.out.find("Reset Device")) << label;
    // The events are not cleared between cases, so this holds for all runs so far.
    EXPECT_TRUE(link.Only("latch 2/").empty()) << label;
    EXPECT_EQ(1, console.keyReads) << label;
    console.keyReads = 0;
  }
}

// A failing operation gives 1, and so does a verification that ran through with result 0 but
// counted 3 mismatches. An empty `failing` matches no operation, which leaves the verify values to
// decide.
TEST_F(EntryTest, CommandFailuresGiveStatusOne) {
  struct Case {
    std::vector<std::string> args;
    const char* failing;
    int32_t verifyResult;
    int32_t mismatches;
  } cases[] = {
      {{"REMOTE", "s.txt"}, "RunRemoteScript", 0, 0},
      {{"GAMMA", "g.csv"}, "UploadGamma", 0, 0},
      {{"STATUS"}, "ShowStatus", 0, 0},
      {{"VERIFY", "DEVICE1"}, "", 0, 3},
      {{"VERIFY", "DEVICE5"}, "", -1, 0},
  };
  for (const auto& c : cases) {
    // All three are set for each case, so nothing is left over from the one before.
    ops.failing = {c.failing};
    ops.verifyResult = c.verifyResult;
    ops.verifyMismatches = c.mismatches;
    EXPECT_EQ(1, Run(c.args)) << c.args[0];
  }
}

TEST_F(EntryTest, VerifyWithoutItsFirmwareFile) {
  struct Case {
    const char* device;
    const char* message;
  } cases[] = {{"DEVICE1", "\nUnable to find the firmware for device 1.\n"},
               {"DEVICE5", "\nUnable to find the firmware for device 5.\n"}};
  std::remove("d1.bin");
  std::remove("d5.bin");
  for (const auto& c : cases) {
    console.Clear();
    EXPECT_EQ(1, Run({"VERIFY", c.device}));
    EXPECT_EQ(c.message, Action());
    // The missing file is noticed before the verify operation is called.
    EXPECT_TRUE(ops.calls.empty());
  }
}

TEST_F(EntryTest, FailedLinkStillResetsAndCloses) {
  // This ini has no card type or firmware names; the run fails on the port name before it could
  // need them.
  dir.Write("Updater.ini", "[Setup]\ncomport=LPT1\n");
  EXPECT_EQ(1, Run({"STATUS"}));
  EXPECT_EQ(std::string("\nThe com port must be COMXX\nReset Device.\n") + kClosing,
            console.out.substr(0, console.out.rfind(kClosing) + sizeof kClosing - 1));
  EXPECT_EQ(0, ops.identifyCalls);
  // The messages and waits of the reset path run on the stepped clock even though no port was
  // opened.
  EXPECT_EQ(5500u, clock.Elapsed());
}

TEST_F(EntryTest, RebootRequestResetsTheCard) {
  link.reads = {3};
  EXPECT_EQ(1, Run({}));
  EXPECT_EQ(0, ops.identifyCalls);
  // Two latch writes make one reset pulse.
  EXPECT_EQ(2u, link.Only("latch 2/").size());
  EXPECT_NE(std::string::npos,
            console.out.find("try again\nReset Device.\n\nCom port closed.\n\nExit updater.\n"));
}

TEST_F(EntryTest, BootModeProgrammingThenIdentification) {
  ops.bootWritten = {true};
  link.reads = {0};
  // Only EDID is held back; device1, device5, FPGA and Micro have no key and are therefore forced.
  dir.Write("Updater.ini", IniText("HDMITO3GSDI", "[Force Update]\nEDID=0\n"));
  EXPECT_EQ(0, Run({}));
  EXPECT_NE(std::string::npos,
            console.out.find("\nTime : 0 minutes 0 seconds.\n\nThe firmware was just updated.\n" +
                             Banner("HDMI TO 3G-SDI rev.3", "\tSoftware Version   -> 2.10")));
  EXPECT_EQ(1, ops.identifyCalls);
  // Forced, but already written in boot mode: the Micro is not looked for again.
  EXPECT_EQ(std::string::npos, console.out.find("MICRO update file"));
  // Forced components are programmed without asking for versions first, and m.mot appears once,
  // from boot mode.
  const std::vector<std::string> calls = {"ProgramBootMode m.mot flag @9600", "ProgramDevice 1 d1.bin",
                                          "ProgramDevice 5 d5.bin", "ProgramFpga fpga.bin"};
  EXPECT_EQ(calls, ops.calls);
}

TEST_F(EntryTest, FailedBootModeProgrammingClaimsNothingAndIdentifiesNothing) {
  ops.bootWritten = {false};
  link.reads = {0};
  dir.Write("Updater.ini", IniText("HDMITO3GSDI", "[Force Update]\nEDID=0\n"));
  EXPECT_EQ(1, Run({}));
  // The elapsed time is still printed, but the reset follows directly, without the success message
  // or a banner.
  EXPECT_NE(std::string::npos, console.out.find("\nTime : 0 minutes 0 seconds.\n\nReset Device.\n"));
  EXPECT_EQ(std::string::npos, console.out.find("The firmware was just updated."));
  EXPECT_EQ(0, ops.identifyCalls);
  EXPECT_EQ(std::vector<std::string>{"ProgramBootMode m.mot flag @9600"}, ops.calls);
}

// Micro has no force key and is therefore forced. If the old true value survived, the Micro would
// count as already written and UpdateMicro would be left out of the calls.
TEST_F(EntryTest, FlagIsClearedAtTheStart) {
  MicroBootProgrammed = true;
  dir.Write("Updater.ini", IniText("HDMITO3GSDI",
                                   "[Force Update]\ndevice1=0\ndevice5=0\nFPGA=0\n"
                                   "EDID=0\n"));
  EXPECT_EQ(0, Run({}));
  // The inner parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((std::vector<std::string>{"QueryVersions", "QueryFpgaVersion", "UpdateMicro m.mot"}), ops.calls);
}

TEST_F(EntryTest, FailedUpdateGivesStatusOne) {
  ops.failing = {"ProgramFpga"};
  // Differs from the configured 1.02, so the FPGA is programmed, and that call is the one set to
  // fail.
  ops.fpga = "1.01\r";
  EXPECT_EQ(1, Run({}));
  EXPECT_NE(std::string::npos, Action().find("<ProgramFpga fpga.bin>\nReset Device.\n"));
}

TEST(EntryProgram, RealObjectsOnAFailedStartUp) {
  MicroBootProgrammed = true;
  WorkDir dir;
  // "COM" and 21 digits make 24 characters, one more than the limit.
  dir.Write("Updater.ini", "[Setup]\ncomport=COM" + std::string(21, '1') + "\n");
  CaptureConsole console;
  StepClock clock{0};
  FakeLink link{clock};
  Program program;
  const char* argv[] = {"Updater.exe", nullptr};
  EXPECT_EQ(1, RunEntry(program, 1, argv));
  const std::string expected = "\nThe com port name COM" + std::string(21, '1') +
                               " is too long (23 characters at most).\nReset Device.\n" + kClosing;
  EXPECT_EQ(expected, console.out.substr(0, expected.size()));
  // Set to true above, the flag is cleared even when start-up fails.
  EXPECT_FALSE(MicroBootProgrammed);
  // The name is refused before the port is opened, so the reset has no latch to write to.
  EXPECT_TRUE(link.events.empty());
  EXPECT_EQ(1, console.keyReads);
}
