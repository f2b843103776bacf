// A configuration that makes the run check nothing is no success.
#include <gtest/gtest.h>

#include <string>

#include "tests/app/package_fixture.h"

using namespace pkg;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// A near miss of a known name is read as missing, which may force a component or leave
// it unchecked: the package is refused before anything is written.
TEST(ConfigMistakes, NearMissesRefuseThePackage) {
  const std::string ini = IniText();
  struct Case {
    const char* name;
    std::string ini;
    std::string finding;
  } cases[] = {
      {"[Device Versions]", IniText("Device Versions"),
       "[Device Versions]: unknown section; did you mean [Device Version]?"},
      {"devce1", IniText("Device Version", "devce1"),
       "[Device Version] devce1: unknown key; did you mean device1?"},
      {"[Device Firmwares]", Replaced(ini, "[Device Firmware]", "[Device Firmwares]"),
       "[Device Firmwares]: unknown section; did you mean [Device Firmware]?"},
      {"Micros= under [Force Update]", Replaced(ini, "Micro=0", "Micros=0"),
       "[Force Update] Micros: unknown key; did you mean Micro?"},
      {"EDIDs= under [Force Update]", Replaced(ini, "EDID=1", "EDIDs=1"),
       "[Force Update] EDIDs: unknown key; did you mean EDID?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.ini = c.ini;
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(1, r.exitStatus);
    const std::string tail = "\nUpdater.ini: " + c.finding + "\nNothing was written to the card." + kClosing;
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));
    EXPECT_EQ(c.finding + "\n", r.err);
    EXPECT_TRUE(NothingWritten(r.state));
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

// A version that is not only digits and dots is read as before, and said once on standard error.
TEST(ConfigMistakes, VersionTextsThatAreNotPlainNumbersAreSaid) {
  const struct {
    const char* written;
    const char* plain;  // what it is read as
    const char* err;
  } cases[] = {
      {"device1=1.2O", "device1=1.2",
       "[Device Version] device1=1.2O: not only digits and dots, read as 1.2\n"},
      {"Micro=2.05-rc1", "Micro=2.51",
       "[Device Version] Micro=2.05-rc1: not only digits and dots, read as 2.51\n"},
      {"FPGA=v9", "FPGA=9", "[Device Version] FPGA=v9: not only digits and dots, read as 9.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string key = std::string(c.written).substr(0, std::string(c.written).find('=') + 1);
    RunSetup s;
    s.ini = Replaced(IniText(), key + "9.0", c.written);
    const RunResult odd = pkg::RunUpdater(s);
    s.ini = Replaced(IniText(), key + "9.0", c.plain);
    const RunResult plain = pkg::RunUpdater(s);
    EXPECT_EQ(plain.out, odd.out);
    EXPECT_EQ(plain.exitStatus, odd.exitStatus);
    EXPECT_EQ(c.err, odd.err);
    EXPECT_EQ("", plain.err);
  }
}
