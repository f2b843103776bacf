// The run and --check-package judge a package the same way: what the check finds in
// Updater.ini's names or in a component the run would write, the run refuses before its
// first write; a package the check passes, the run writes whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/package_check.h"
#include "tests/app/package_fixture.h"

using namespace pkg;

namespace {

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Mistake {
  const char* name;
  std::string ini;
  std::string file;  // replaced by `content`, or left out when `leaveOut`
  Bytes content;
  bool leaveOut;
  std::string finding;  // a line the check prints
  std::string refusal;  // what the run prints before "Nothing was written to the card."
};

struct Checked {
  int status;
  std::string out;
};

void Populate(WorkDir& dir, const RunSetup& s) {
  for (const auto& f : s.files) {
    bool leftOut = false;
    for (const auto& m : s.missing) leftOut = leftOut || m == f.first;
    if (!leftOut) dir.Write(f.first, f.second);
  }
  dir.Write("Updater.ini", s.ini);
}

Checked Check(const RunSetup& s) {
  WorkDir dir;
  Populate(dir, s);
  CaptureConsole console;
  const int status = RunPackageCheck();
  return {status, console.out};
}

RunSetup SetupOf(const Mistake& m) {
  RunSetup s;
  s.ini = m.ini;
  for (auto& f : s.files) {
    if (f.first == m.file) f.second = m.content;
  }
  if (m.leaveOut) s.missing = {m.file};
  return s;
}

// Everything forced: the run writes each component whatever the card holds.
std::string AllForced(std::string ini) {
  for (const char* key : {"device1", "device5", "FPGA", "Micro"}) {
    ini = Replaced(ini, std::string("\r\n") + key + "=0\r\n", std::string("\r\n") + key + "=1\r\n");
  }
  return ini;
}

const std::string kIni = IniText();

std::vector<Mistake> Mistakes() {
  return {
      {"device5 due, its file missing",
       kIni,
       "d5.bin",
       {},
       true,
       "device5: d5.bin: missing",
       "\nLooking for Device5 update file.\nThe Device5 update file cannot be retrieved or opened."},
      {"device5 forced, its file missing",
       AllForced(kIni),
       "d5.bin",
       {},
       true,
       "device5: d5.bin: missing",
       "\nLooking for Device5 update file.\nThe Device5 update file cannot be retrieved or opened."},
      {"EDID forced, no file named",
       Replaced(kIni, "EDID=e.bin\r\n", ""),
       "",
       {},
       false,
       "EDID: [Device Firmware] EDID: names no file",
       "\nLooking for EDID update file.\nThe EDID update file cannot be retrieved or opened."},
      {"device5's version unusable",
       Replaced(kIni, "device5=9.0", "device5=new"),
       "",
       {},
       false,
       "device5: [Device Version] device5: missing or no version, and Force Update is 0: the update would "
       "not "
       "check it",
       "\nUpdater.ini gives no usable version for device5: it was not checked."},
      {"device5's version missing",
       Replaced(kIni, "device5=9.0\r\n", ""),
       "",
       {},
       false,
       "device5: [Device Version] device5: missing or no version, and Force Update is 0: the update would "
       "not "
       "check it",
       "\nUpdater.ini gives no usable version for device5: it was not checked."},
      {"[Device Firmwares]",
       Replaced(kIni, "[Device Firmware]", "[Device Firmwares]"),
       "",
       {},
       false,
       "[Device Firmwares]: unknown section; did you mean [Device Firmware]?",
       "\nUpdater.ini: [Device Firmwares]: unknown section; did you mean [Device Firmware]?"},
      {"Micros= under [Force Update]",
       Replaced(kIni, "Micro=0", "Micros=0"),
       "",
       {},
       false,
       "[Force Update] Micros: unknown key; did you mean Micro?",
       "\nUpdater.ini: [Force Update] Micros: unknown key; did you mean Micro?"},
      {"a line without = before a key",
       Replaced(kIni, "\r\nFPGA=f.bin", "\r\nbitstream\r\nFPGA=f.bin"),
       "",
       {},
       false,
       "[Device Firmware] FPGA: unknown key, the line before it has no \"=\" (\"bitstream\") and joins its "
       "name",
       "\nUpdater.ini: [Device Firmware] FPGA: unknown key, the line before it has no \"=\" (\"bitstream\") "
       "and "
       "joins its name"},
      {"empty kernel",
       kIni,
       "Genm7144.cde",
       {},
       false,
       "Micro: Genm7144.cde: holds no data",
       "\nFile load error\n\nThe micro was not programmed, nothing was sent to the card."},
      {"empty SFDriver.bin",
       kIni,
       "SFDriver.bin",
       {},
       false,
       "device1: The ISP driver SFDriver.bin holds no driver code.",
       "\nThe ISP driver SFDriver.bin holds no driver code."},
      {"FDriver.bin of 2 KiB", kIni, "FDriver.bin", PatternBytes(0x800, 3), false,
       "device5: The ISP driver FDriver.bin holds no driver code.",
       "\nThe ISP driver FDriver.bin holds no driver code."},
      {"empty bitstream, forced",
       AllForced(kIni),
       "f.bin",
       {},
       false,
       "FPGA: The selected file size is 0.",
       "The selected file size is 0.\n"},
  };
}

}  // namespace

// Each mistake, first as the check reports it, then as a run on a card with older
// versions meets it: the refusal comes before the first write.
TEST(PackageAgreement, WhatTheCheckFindsTheRunRefusesBeforeAnyWrite) {
  for (const Mistake& m : Mistakes()) {
    SCOPED_TRACE(m.name);
    const RunSetup s = SetupOf(m);
    const Checked c = Check(s);
    EXPECT_EQ(1, c.status);
    EXPECT_NE(std::string::npos, c.out.find(m.finding + "\n")) << c.out;
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_NE(std::string::npos, r.out.find(m.refusal)) << r.out;
    const std::string tail = std::string("\nNothing was written to the card.") + kClosing;
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size())) << r.out;
    EXPECT_TRUE(NothingWritten(r.state));
  }
}

// Packages the check passes: the run writes every component that is due and exits 0.
TEST(PackageAgreement, WhatTheCheckPassesTheRunWritesWhole) {
  std::string withoutDevice5 = kIni;
  for (const char* entry : {"device5=9.0\r\n", "device5=d5.bin\r\n", "device5=0\r\n"}) {
    withoutDevice5 = Replaced(withoutDevice5, entry, "");
  }
  const struct {
    const char* name;
    std::string ini;
    bool device5;  // in the package
  } cases[] = {
      {"every component due", kIni, true},
      {"everything forced", AllForced(kIni), true},
      {"no Force Update section", kIni.substr(0, kIni.find("[Force Update]")), true},
      {"device5 not in the package", withoutDevice5, false},
  };
  const Package p;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.ini = c.ini;
    const Checked check = Check(s);
    EXPECT_EQ(0, check.status) << check.out;
    EXPECT_EQ(std::string::npos, check.out.find(": verdict faulty")) << check.out;
    const RunResult r = pkg::RunUpdater(s);
    EXPECT_EQ(0, r.exitStatus) << r.out;
    EXPECT_EQ(p.device1, r.state.vxp.flash1);
    EXPECT_EQ(c.device5 ? p.device5 : Bytes(), r.state.vxp.flash5);
    EXPECT_EQ(p.fpga, r.state.fpga.bitstream);
    EXPECT_EQ(p.edid, r.state.edid.edid);
    EXPECT_TRUE(r.state.bootrom.programmed);
    EXPECT_EQ(std::string::npos, r.out.find("Nothing was written"));
  }
}
