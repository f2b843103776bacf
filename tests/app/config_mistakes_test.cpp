// A configuration that makes the run check nothing is no success.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/package_fixture.h"

using namespace pkg;

TEST(ConfigMistakes, MisspeltNamesAreReportedAndFailTheRun) {
  const std::string versions = "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.10";
  auto unchecked = [](const char* key) {
    return std::string("\nUpdater.ini gives no usable version for ") + key + ": it was not checked.";
  };
  struct Case {
    const char* name;
    std::string ini;
    std::string verdicts;  // from the version lines to the EDID lookup
    std::string err;
  } cases[] = {
      {"[Device Versions]", IniText("Device Versions"),
       versions + "\nFPGA Version: 1.02\r\n" + unchecked("device1") + unchecked("device5") +
           unchecked("Micro") + unchecked("FPGA"),
       "[Device Versions]: unknown section; did you mean [Device Version]?\n"},
      {"devce1", IniText("Device Version", "devce1"),
       versions + "\nThe device 5 need to be updated.\nThe micro need to be updated." +
           "\nFPGA Version: 1.02\r\n\nThe FPGA need to be updated." + unchecked("device1"),
       "[Device Version] devce1: unknown key; did you mean device1?\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.ini = c.ini;
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_NE(std::string::npos, r.out.find(c.verdicts + "\n")) << r.out;
    EXPECT_EQ(c.err, r.err);
    // What the run was asked for is still done: the forced EDID, and what was checked.
    EXPECT_EQ(Package().edid, r.state.edid.edid);
    EXPECT_TRUE(r.state.vxp.flash1.empty());
  }
}

// Standard output is what it was: the unknown names go to standard error only.
TEST(ConfigMistakes, UnknownNamesLeaveStandardOutputAlone) {
  RunSetup good;
  good.ini = IniText() + "[Colours]\r\nred=1\r\n";
  const RunResult withUnknown = pkg::RunUpdater(good);
  good.ini = IniText();
  const RunResult plain = pkg::RunUpdater(good);
  EXPECT_EQ(plain.out, withUnknown.out);
  EXPECT_EQ(0, withUnknown.exitStatus);
  EXPECT_EQ("[Colours]: unknown section\n", withUnknown.err);
  EXPECT_EQ("", plain.err);
}
