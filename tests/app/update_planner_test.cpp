#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/update_planner.h"
#include "config/versioning.h"
#include "micro/micro_pgm.h"
#include "tests/app/fakes.h"
#include "tests/support/capture_console.h"
#include "tests/support/work_dir.h"

namespace {

const char kVersionLines[] = "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.10";
const char kFpgaLine[] = "\nFPGA Version: 1.02\r\n";

// An Updater.ini; an empty `force` leaves out the "Force Update" section.
std::string IniText(const std::string& cardType, const std::string& versions, const std::string& force) {
  std::string text = "[Setup]\ncomport=COM7\n[Hardware]\nCard Type=" + cardType + "\n";
  text += "[Device Version]\n" + versions;
  text +=
      "[Device Firmware]\ndevice1=d1.bin\ndevice5=d5.bin\nFPGA=fpga.bin\nMicro=m.mot\n"
      "EDID=edid.bin\n";
  if (!force.empty()) text += "[Force Update]\n" + force;
  return text;
}

const char kSameVersions[] = "device1=1.10\ndevice5=1.10\nFPGA=1.02\nMicro=2.05\n";
const char kNoForce[] = "device1=0\ndevice5=0\nFPGA=0\nMicro=0\nEDID=0\n";

struct PlannerTest : ::testing::Test {
  PlannerTest() {
    MicroBootProgrammed = false;
    for (const char* f : {"d1.bin", "d5.bin", "fpga.bin", "m.mot", "edid.bin"}) dir.Write(f, "x");
  }
  ~PlannerTest() override { MicroBootProgrammed = false; }
  bool Run(const std::string& ini) {
    dir.Write("Updater.ini", ini);
    return RunUpdateCheck(ops);
  }

  WorkDir dir;
  CaptureConsole console;
  FakeOps ops;
};

}  // namespace

TEST_F(PlannerTest, EverythingUpToDateWritesNothing) {
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions, kNoForce)));
  EXPECT_EQ(std::string(kVersionLines) +
                "\nThe device 1 is up to date.\nThe device 5 is up to date."
                "\nThe Micro firmware is up to date." +
                kFpgaLine + "\nThe FPGA bitstream is up to date.",
            console.out);
  EXPECT_EQ((std::vector<std::string>{"QueryVersions", "QueryFpgaVersion"}), ops.calls);
  EXPECT_EQ("", console.err);
}

TEST_F(PlannerTest, OlderCardComponentsAreWrittenInOrder) {
  ops.micro = "2.04";
  ops.device1 = "1.9";
  ops.device5 = "1.09";
  ops.fpga = "1.01\r";
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions, kNoForce)));
  EXPECT_EQ(
      "\nMicro Version: 2.04\nDevice1 Version: 1.9\nDevice5 Version: 1.09"
      "\nThe device 1 need to be updated.\nThe device 5 need to be updated."
      "\nThe micro need to be updated.\nFPGA Version: 1.01\r\n\nThe FPGA need to be updated."
      "\nLooking for MICRO update file.\nFound m.mot.\nLooking for Device1 update file."
      "\nFound d1.bin.\nLooking for Device5 update file.\nFound d5.bin."
      "\nLooking for FPGA update file.\nFound fpga.bin."
      "<UpdateMicro m.mot><ProgramDevice 1 d1.bin><ProgramDevice 5 d5.bin>"
      "<ProgramFpga fpga.bin>",
      console.out);
}

// An unusable configured version checks nothing: said after the verdicts, and the package
// is refused before anything is written.
TEST_F(PlannerTest, ConfiguredVersionDecides) {
  const std::string unchecked = "\nUpdater.ini gives no usable version for device5: it was not checked.";
  const std::string kNothing = "\nNothing was written to the card.";
  struct Case {
    const char* configured;  // device5's entry in "Device Version"
    const char* verdict;
    bool written;
    bool ok;
    const char* nearMiss;
  } cases[] = {
      {"device5=1.3\n", "\nThe device 5 need to be updated.", true, true, ""},
      {"device5=1.10\n", "\nThe device 5 need to be updated.", true, true, ""},
      {"device5=1.2.1\n", "\nThe device 5 need to be updated.", true, true, ""},
      {"device5=1.2\n", "\nThe device 5 is up to date.", false, true, ""},
      {"device5=1.02.0\n", "\nThe device 5 is up to date.", false, true, ""},
      {"device5=1.1.9\n", "\nThe device 5 is up to date.", false, true, ""},
      {"device5=abc\n", "", false, false, ""},
      {"devce5=1.3\n", "", false, false,
       "\nUpdater.ini: [Device Version] devce5: unknown key; did you mean device5?"},
      {"", "", false, false, ""},
  };
  for (const auto& c : cases) {
    console.Clear();
    ops.calls.clear();
    ops.device5 = "1.2";
    EXPECT_EQ(c.ok,
              Run(IniText("HDMITO3GSDI", std::string("device1=1.10\nFPGA=1.02\nMicro=2.05\n") + c.configured,
                          kNoForce)))
        << c.configured;
    const std::string expected =
        "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.2"
        "\nThe device 1 is up to date." +
        std::string(c.verdict) + "\nThe Micro firmware is up to date." + kFpgaLine +
        "\nThe FPGA bitstream is up to date." + (c.ok ? "" : unchecked + c.nearMiss + kNothing) +
        (c.written ? "\nLooking for Device5 update file.\nFound d5.bin.<ProgramDevice 5 d5.bin>" : "");
    EXPECT_EQ(expected, console.out) << c.configured;
  }
}

// A forced component needs no version: nothing is said of its missing one.
TEST_F(PlannerTest, ForcedComponentNeedsNoConfiguredVersion) {
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", "device1=1.10\nFPGA=1.02\nMicro=2.05\n",
                          "device1=0\ndevice5=1\nFPGA=0\nMicro=0\nEDID=0\n")));
  EXPECT_EQ(std::string::npos, console.out.find("no usable version"));
  EXPECT_NE(std::string::npos, console.out.find("<ProgramDevice 5 d5.bin>"));
}

// Each file that would be written is judged before the first is: a refusal writes nothing.
TEST_F(PlannerTest, RefusedFileStopsTheRunBeforeAnyProgrammer) {
  for (const char* refused : {"m.mot", "d1.bin", "d5.bin", "fpga.bin", "edid.bin"}) {
    console.Clear();
    ops.calls.clear();
    ops.refusals = {{refused, std::string("\n<refusal of ") + refused + ">"}};
    EXPECT_FALSE(Run(IniText("HDMITO3GSDI", kSameVersions, ""))) << refused;
    EXPECT_TRUE(ops.calls.empty()) << refused;
    const std::string tail =
        std::string("Found edid.bin.\n<refusal of ") + refused + ">\nNothing was written to the card.";
    ASSERT_GE(console.out.size(), tail.size()) << refused;
    EXPECT_EQ(tail, console.out.substr(console.out.size() - tail.size())) << refused;
  }
}

TEST_F(PlannerTest, ForceValues) {
  struct Case {
    const char* fpgaForce;  // the FPGA's line in "Force Update"
    bool queried;
    bool written;
  } cases[] = {
      {"FPGA=0\n", true, false},   {"FPGA=1\n", false, true},   {"", false, true},
      {"FPGA=yes\n", true, false}, {"FPGA=2\n", false, true},   {"FPGA=65536\n", true, false},
      {"FPGA= 7x\n", false, true}, {"FPGA=0x1\n", true, false},
  };
  for (const auto& c : cases) {
    console.Clear();
    ops.calls.clear();
    EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions,
                            std::string("device1=0\ndevice5=0\nMicro=0\nEDID=0\n") + c.fpgaForce)))
        << c.fpgaForce;
    std::vector<std::string> calls = {"QueryVersions"};
    if (c.queried) calls.push_back("QueryFpgaVersion");
    if (c.written) calls.push_back("ProgramFpga fpga.bin");
    EXPECT_EQ(calls, ops.calls) << c.fpgaForce;
    EXPECT_EQ(c.written,
              console.out.find("\nLooking for FPGA update file.\nFound fpga.bin.") != std::string::npos)
        << c.fpgaForce;
  }
}

TEST_F(PlannerTest, NoForceSectionWritesEveryFileWithoutAsking) {
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions, "")));
  EXPECT_EQ(
      "\nLooking for MICRO update file.\nFound m.mot.\nLooking for Device1 update file."
      "\nFound d1.bin.\nLooking for Device5 update file.\nFound d5.bin."
      "\nLooking for FPGA update file.\nFound fpga.bin.\nLooking for EDID update file."
      "\nFound edid.bin.<UpdateMicro m.mot><ProgramDevice 1 d1.bin><ProgramDevice 5 d5.bin>"
      "<ProgramFpga fpga.bin><ProgramEdid edid.bin>",
      console.out);
}

TEST_F(PlannerTest, EdidOnlyForcedAndOnlyForItsCardType) {
  struct Case {
    const char* cardType;
    const char* edidForce;
    bool written;
  } cases[] = {
      {"HDMITO3GSDI", "EDID=1\n", true},  {"HDMITO3GSDI", "", true},  {"HDMITO3GSDI", "EDID=0\n", false},
      {"3GSDITOHDMI", "EDID=1\n", false}, {"3GSDITOHDMI", "", false}, {"SL-3GSDITOHDMI", "EDID=1\n", false},
      {"SL-3GSDITOHDMI", "", false},
  };
  for (const auto& c : cases) {
    console.Clear();
    ops.calls.clear();
    EXPECT_TRUE(Run(IniText(c.cardType, kSameVersions,
                            std::string("device1=0\ndevice5=0\nFPGA=0\nMicro=0\n") + c.edidForce)))
        << c.cardType << c.edidForce;
    std::vector<std::string> calls = {"QueryVersions", "QueryFpgaVersion"};
    if (c.written) calls.push_back("ProgramEdid edid.bin");
    EXPECT_EQ(calls, ops.calls) << c.cardType << c.edidForce;
    EXPECT_EQ(c.written, console.out.find("\nLooking for EDID update file.") != std::string::npos)
        << c.cardType << c.edidForce;
  }
}

TEST_F(PlannerTest, MicroSkippedAfterBootModeProgramming) {
  MicroBootProgrammed = true;
  ops.micro = "1.0";
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions, "device1=0\ndevice5=0\nFPGA=0\nEDID=0\n")));
  EXPECT_EQ(
      "\nMicro Version: 1.0\nDevice1 Version: 1.10\nDevice5 Version: 1.10"
      "\nThe device 1 is up to date.\nThe device 5 is up to date."
      "\nThe micro need to be updated." +
          std::string(kFpgaLine) + "\nThe FPGA bitstream is up to date.",
      console.out);
  EXPECT_EQ((std::vector<std::string>{"QueryVersions", "QueryFpgaVersion"}), ops.calls);
}

TEST_F(PlannerTest, AllForcedAsksNothing) {
  MicroBootProgrammed = true;
  EXPECT_TRUE(Run(IniText("3GSDITOHDMI", kSameVersions, "device1=1\ndevice5=1\nFPGA=1\nMicro=1\n")));
  EXPECT_EQ(
      (std::vector<std::string>{"ProgramDevice 1 d1.bin", "ProgramDevice 5 d5.bin", "ProgramFpga fpga.bin"}),
      ops.calls);
  EXPECT_EQ(std::string::npos, console.out.find("MICRO"));
}

TEST_F(PlannerTest, MissingFiles) {
  struct Case {
    const char* force;
    const char* cardDevice1;
    bool ok;  // a component due or forced whose entry names a missing file refuses the package
  } cases[] = {{"device1=0\ndevice5=0\nFPGA=0\nMicro=0\n", "1.0", false},
               {"device1=1\ndevice5=0\nFPGA=0\nMicro=0\n", "1.0", false},
               {"device1=1\ndevice5=0\nFPGA=0\nMicro=0\n", "1.10", false},
               {"device1=0\ndevice5=0\nFPGA=0\nMicro=0\n", "1.10", true}};
  for (const auto& c : cases) {
    console.Clear();
    ops.calls.clear();
    ops.device1 = c.cardDevice1;
    std::remove("d1.bin");
    EXPECT_EQ(c.ok, Run(IniText("3GSDITOHDMI", kSameVersions, c.force))) << c.force;
    const std::string missing =
        "\nLooking for Device1 update file.\nThe Device1 update file cannot be retrieved or opened."
        "\nNothing was written to the card.";
    EXPECT_EQ(!c.ok, console.out.find(missing) != std::string::npos) << c.force << console.out;
    EXPECT_EQ((std::vector<std::string>{"QueryVersions", "QueryFpgaVersion"}), ops.calls) << c.force;
  }
}

TEST_F(PlannerTest, NoIniFile) {
  // Every force value becomes 1, the card type 99: no EDID, no file found.
  EXPECT_TRUE(RunUpdateCheck(ops));
  EXPECT_EQ(
      "\nLooking for MICRO update file.\nThe MICRO update file cannot be retrieved or opened."
      "\nLooking for Device1 update file.\nThe Device1 update file cannot be retrieved or opened."
      "\nLooking for Device5 update file.\nThe Device5 update file cannot be retrieved or opened."
      "\nLooking for FPGA update file.\nThe FPGA update file cannot be retrieved or opened.",
      console.out);
  EXPECT_TRUE(ops.calls.empty());
  EXPECT_NE(std::string::npos, console.err.find("File error in GetField"));
}

TEST_F(PlannerTest, SilentCardLeavesUnforcedComponentsAlone) {
  ops.versionsOk = false;
  ops.fpgaOk = false;
  EXPECT_FALSE(Run(IniText("HDMITO3GSDI", kSameVersions, "device1=0\ndevice5=1\nFPGA=0\nMicro=0\nEDID=0\n")));
  EXPECT_EQ(
      "\nUnable to communicate with the Micro.\nLooking for Device5 update file.\nFound d5.bin."
      "<ProgramDevice 5 d5.bin>",
      console.out);
}

TEST_F(PlannerTest, FpgaQueryFailurePrintsNothing) {
  ops.fpgaOk = false;
  EXPECT_FALSE(Run(IniText("HDMITO3GSDI", kSameVersions, kNoForce)));
  EXPECT_EQ(std::string(kVersionLines) +
                "\nThe device 1 is up to date.\nThe device 5 is up to date."
                "\nThe Micro firmware is up to date.",
            console.out);
}

TEST_F(PlannerTest, UnreadableCardVersions) {
  struct Case {
    const char* force;
    bool ok;
  } cases[] = {{kNoForce, true},
               {"device1=1\ndevice5=1\nFPGA=1\nMicro=0\nEDID=0\n", true},
               {"device1=0\ndevice5=1\nFPGA=1\nMicro=1\nEDID=0\n", true}};
  for (const auto& c : cases) {
    console.Clear();
    ops.calls.clear();
    ops.micro = "abc";
    ops.device1 = "1.10";
    ops.fpga = "x\r";
    const bool ok = Run(IniText("HDMITO3GSDI", kSameVersions, c.force));
    EXPECT_EQ(c.ok, ok) << c.force;
    EXPECT_NE(std::string::npos, console.out.find("\nUnable to get the MICRO version")) << c.force;
  }
  console.Clear();
  ops.calls.clear();
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions, kNoForce)));
  EXPECT_EQ(
      "\nMicro Version: abc\nDevice1 Version: 1.10\nDevice5 Version: 1.10"
      "\nThe device 1 is up to date.\nThe device 5 is up to date."
      "\nUnable to get the MICRO version\nIt will be written from its file."
      "\nFPGA Version: x\r\n\nUnable to get the FPGA version\nIt will be written from its file."
      "\nLooking for MICRO update file.\nFound m.mot.\nLooking for FPGA update file.\nFound fpga.bin."
      "<UpdateMicro m.mot><ProgramFpga fpga.bin>",
      console.out);
  EXPECT_EQ((std::vector<std::string>{"QueryVersions", "QueryFpgaVersion", "UpdateMicro m.mot",
                                      "ProgramFpga fpga.bin"}),
            ops.calls);
}

// An unreadable version is what a half-written image reports: unforced, it is written
// from its file; without a file it is left alone and the run fails.
TEST_F(PlannerTest, UnreadableVersionIsWrittenFromItsFile) {
  struct Case {
    const char* component;
    std::string unreadable;
    const char* file;
    std::string call;
  } cases[] = {
      {"device1", "\nUnable to get the device1 version", "d1.bin", "ProgramDevice 1 d1.bin"},
      {"device5", "\nUnable to get the device5 version", "d5.bin", "ProgramDevice 5 d5.bin"},
      {"Micro", "\nUnable to get the MICRO version", "m.mot", "UpdateMicro m.mot"},
      {"FPGA", "\nUnable to get the FPGA version", "fpga.bin", "ProgramFpga fpga.bin"},
  };
  for (const auto& c : cases) {
    for (bool fileThere : {true, false}) {
      SCOPED_TRACE(std::string(c.component) + (fileThere ? " with its file" : " without its file"));
      console.Clear();
      ops = FakeOps();
      const std::string half = "\xff\xff";
      if (std::string(c.component) == "device1") ops.device1 = half;
      if (std::string(c.component) == "device5") ops.device5 = half;
      if (std::string(c.component) == "Micro") ops.micro = half;
      if (std::string(c.component) == "FPGA") ops.fpga = half;
      if (!fileThere) std::remove(c.file);
      EXPECT_EQ(fileThere, Run(IniText("HDMITO3GSDI", kSameVersions, kNoForce)));
      const bool written = std::find(ops.calls.begin(), ops.calls.end(), c.call) != ops.calls.end();
      EXPECT_EQ(fileThere, written);
      const std::string announced = c.unreadable + "\nIt will be written from its file.";
      EXPECT_EQ(fileThere, console.out.find(announced) != std::string::npos) << console.out;
      EXPECT_NE(std::string::npos, console.out.find(c.unreadable));
      EXPECT_EQ(ops.calls.size(), fileThere ? 3u : 2u) << "only this component is written";
      dir.Write(c.file, "x");
    }
  }
}

// A "Force Update" value too long to read is there: it counts as 0, not as missing.
TEST_F(PlannerTest, TooLongForceValueCountsAsNotForced) {
  const std::string longValue(300, '1');
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions,
                          "device1=0\ndevice5=0\nFPGA=" + longValue + "\nMicro=0\nEDID=0\n")));
  EXPECT_EQ((std::vector<std::string>{"QueryVersions", "QueryFpgaVersion"}), ops.calls);
  EXPECT_EQ("[Force Update] FPGA: value too long, counted as 0 (not forced)\n", console.err);
}

TEST_F(PlannerTest, FailedProgrammerFailsTheRunButTheOthersStillRun) {
  ops.failing = {"ProgramDevice"};
  EXPECT_FALSE(Run(IniText("HDMITO3GSDI", kSameVersions, "")));
  EXPECT_EQ((std::vector<std::string>{"UpdateMicro m.mot", "ProgramDevice 1 d1.bin", "ProgramDevice 5 d5.bin",
                                      "ProgramFpga fpga.bin", "ProgramEdid edid.bin"}),
            ops.calls);
  ops.failing = {"ProgramEdid"};
  EXPECT_FALSE(Run(IniText("HDMITO3GSDI", kSameVersions, "")));
  ops.failing.clear();
  EXPECT_TRUE(Run(IniText("HDMITO3GSDI", kSameVersions, "")));
}

TEST_F(PlannerTest, QueriesOnlyWhenAnUnforcedComponentNeedsThem) {
  struct Case {
    const char* force;
    std::vector<std::string> queries;
  } cases[] = {
      {"device1=1\ndevice5=1\nFPGA=1\nMicro=1\n", {}},
      {"device1=1\ndevice5=1\nFPGA=1\nMicro=0\n", {"QueryVersions"}},
      {"device1=1\ndevice5=0\nFPGA=1\nMicro=1\n", {"QueryVersions"}},
      {"device1=1\ndevice5=1\nFPGA=0\nMicro=1\n", {"QueryFpgaVersion"}},
  };
  for (const auto& c : cases) {
    ops.calls.clear();
    dir.Write("Updater.ini", IniText("3GSDITOHDMI", kSameVersions, c.force));
    ops.programOk = true;
    RunUpdateCheck(ops);
    std::vector<std::string> queries;
    for (const auto& call : ops.calls) {
      if (call.rfind("Query", 0) == 0) queries.push_back(call);
    }
    EXPECT_EQ(c.queries, queries) << c.force;
  }
}

TEST(CheckDeviceVersion, ConfiguredAgainstCard) {
  struct Case {
    uint8_t number;
    const char* card;  // null: no card version given
    int result;
  } cases[] = {
      {9, "1.2", 0},    {9, "1.3", 1},    {9, "1.4", 1},  {10, "1.10", -1}, {0, "2.0", 0},    {0, "2.1", 1},
      {2, "1.20.2", 0}, {2, "1.20.3", 1}, {3, "0.0", -1}, {1, "0.0", -2},   {9, nullptr, -2}, {11, "1.0", -2},
  };
  WorkDir dir;
  dir.Write("Updater.ini", "[Device Version]\ndevice1=1.3\ndevice5=junk\nFPGA=2.1\nMicro=1.20.3\n");
  CaptureConsole console;
  for (const auto& c : cases) {
    Versioning card;
    if (c.card) {
      ASSERT_TRUE(card.Parse(c.card));
    }
    EXPECT_EQ(c.result, CheckDeviceVersion(c.number, c.card ? &card : nullptr))
        << int(c.number) << " " << (c.card ? c.card : "null");
  }
  EXPECT_EQ("", console.out);
}
