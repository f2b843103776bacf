// The package judged without a card: every finding on its own line, a verdict per component.
#include <gtest/gtest.h>

#include <string>

#include "app/package_check.h"
#include "tests/app/package_fixture.h"

using namespace pkg;

namespace {

// Both arrays share one index: kComponents[i] is judged from kFiles[i], and their order is the
// order of the verdict lines in the report. Reordering only one of them pairs components with the
// wrong files.
const char* const kComponents[] = {"Micro", "device1", "device5", "FPGA", "EDID"};
const char* const kFiles[] = {"m.mot", "d1.bin", "d5.bin", "f.bin", "e.bin"};

// The report of the good package with one component's verdict line replaced by `lines`.
std::string GoodExcept(const std::string& component = "", const std::string& lines = "") {
  std::string text;
  for (size_t i = 0; i < 5; ++i) {
    // The default empty name equals none of the five, so GoodExcept() gives the plain good report.
    // A name has to match exactly; with any other text `lines` is dropped and the good report
    // comes back unchanged.
    if (component == kComponents[i]) {
      text += lines;
    } else {
      text += std::string(kComponents[i]) + ": verdict good (" + kFiles[i] + ")\n";
    }
  }
  return text;
}

struct CheckResult {
  int status;
  std::string out, err;
};

// Lays the package out in a work directory, runs the check and returns what it printed.
// RunPackageCheck takes no path and no stream, so the files and the console capture have to be in
// place before the call. The texts are copied into the result before `console` goes out of scope.
CheckResult Check(const RunSetup& s) {
  WorkDir dir;
  for (const auto& f : s.files) {
    bool leftOut = false;
    // A name in `missing` wins over its entry in `files`: the file is not written at all, which
    // the check reports differently from a file without bytes.
    for (const auto& m : s.missing) leftOut = leftOut || m == f.first;
    if (!leftOut) dir.Write(f.first, f.second);
  }
  // An empty ini text stands for no Updater.ini at all, so this helper cannot produce a
  // zero-length one.
  if (!s.ini.empty()) dir.Write("Updater.ini", s.ini);
  CaptureConsole console;
  const int status = RunPackageCheck();
  return {status, console.out, console.err};
}

// Two lines but one finding, since verdict lines are not counted. The misspelt section therefore
// gives 1 finding for the section and 4 for Micro, device1, device5 and FPGA, which makes the 5
// its case expects, while EDID stays good.
std::string Unchecked(const std::string& c) {
  return c + ": [Device Version] " + c +
         ": missing or no version, and Force Update is 0: the update would not check it\n" + c +
         ": verdict faulty (not checked)\n";
}

// Changes the first occurrence only, so `from` must be specific enough to hit the right section:
// "device5=9.0" is the version, "device5=d5.bin" the file. If `from` is absent, find gives npos
// and replace throws std::out_of_range, so a pattern that no longer fits stops the test instead of
// running it on unaltered text.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

}  // namespace

TEST(CheckPackage, ReportsEveryFaultWithItsComponentsVerdict) {
  std::string badMot = MotText(PatternBytes(1024 + 512, 41));
  // An S3 record begins with 2 type characters, 2 for the count and 8 for the address, so offset
  // 12 from "S3" is the first data character. Count and address stay intact.
  badMot[badMot.find("S3") + 12] ^= 0x01;  // a data digit: the record's checksum no longer fits
  const std::string ini = IniText();
  // `findings` sets both the last line and the expected status, so it has to agree with `report`:
  // count the lines that are not verdicts. The trailing space gives 2, one for the name and one
  // for the file it leads to; a component that is not in the package has a verdict line but adds
  // 0.
  struct Case {
    const char* name;
    std::string ini;
    std::string file;  // replaced by `content`, or left out when `leaveOut`
    Bytes content;
    bool leaveOut;
    std::string report;  // without the last line
    int findings;
  } cases[] = {
      {"good package", ini, "", {}, false, GoodExcept(), 0},
      {"typo'd section",
       IniText("Device Versions"),
       "",
       {},
       false,
       "[Device Versions]: unknown section; did you mean [Device Version]?\n" + Unchecked("Micro") +
           Unchecked("device1") + Unchecked("device5") + Unchecked("FPGA") + "EDID: verdict good (e.bin)\n",
       5},
      {"typo'd key",
       IniText("Device Version", "devce1"),
       "",
       {},
       false,
       "[Device Version] devce1: unknown key; did you mean device1?\n" +
           GoodExcept("device1", Unchecked("device1")),
       2},
      {"unusable version, force 0",
       Replaced(ini, "FPGA=9.0", "FPGA=new"),
       "",
       {},
       false,
       GoodExcept("FPGA", Unchecked("FPGA")),
       1},
      {"a letter O for a zero in a version",
       Replaced(ini, "FPGA=9.0", "FPGA=9.O"),
       "",
       {},
       false,
       GoodExcept("FPGA",
                  "FPGA: [Device Version] FPGA=9.O: not only digits and dots, read as 9.0\n"
                  "FPGA: verdict faulty (f.bin)\n"),
       1},
      {"force yes",
       Replaced(ini, "EDID=1", "EDID=yes"),
       "",
       {},
       false,
       GoodExcept("EDID",
                  "EDID: [Force Update] EDID=yes: not a number, read as 0 (not forced)\n"
                  "EDID: verdict not written (Force Update is 0)\n"),
       1},
      {"unknown card type",
       Replaced(ini, "HDMITO3GSDI", "HDMI2SDI"),
       "",
       {},
       false,
       "[Hardware] Card Type=HDMI2SDI: a card type the program does not know; it knows "
       "HDMITO3GSDI, 3GSDITOHDMI or SL-3GSDITOHDMI\n" +
           GoodExcept("EDID", "EDID: verdict not written for this card type\n"),
       1},
      {"file name with a trailing space",
       Replaced(ini, "d1.bin", "d1.bin "),
       "",
       {},
       false,
       GoodExcept("device1",
                  "device1: d1.bin : the name in Updater.ini ends with a space, which is part of it\n"
#if defined(_WIN32)
                  // Windows opens the name without its trailing space.
                  "device1: The Device1 update file d1.bin  is invalid.\n"
#else
                  "device1: d1.bin : missing\n"
#endif
                  "device1: verdict faulty (d1.bin )\n"),
       2},
      {"no file named",
       Replaced(ini, "FPGA=f.bin\r\n", ""),
       "",
       {},
       false,
       GoodExcept("FPGA", "FPGA: [Device Firmware] FPGA: names no file\nFPGA: verdict faulty (no file)\n"),
       1},
      {"100-byte device5", ini, "d5.bin", PatternBytes(100, 1), false,
       GoodExcept("device5",
                  "device5: The Device5 update file d5.bin is shorter than its 256-byte header.\n"
                  "device5: verdict faulty (d5.bin)\n"),
       1},
      {"empty device1",
       ini,
       "d1.bin",
       {},
       false,
       GoodExcept(
           "device1",
           "device1: The Device1 update file d1.bin holds no data.\ndevice1: verdict faulty (d1.bin)\n"),
       1},
      {"empty bitstream",
       ini,
       "f.bin",
       {},
       false,
       GoodExcept("FPGA", "FPGA: The selected file size is 0.\nFPGA: verdict faulty (f.bin)\n"),
       1},
      {"100-byte EDID", ini, "e.bin", PatternBytes(100, 2), false,
       GoodExcept("EDID",
                  "EDID: Error only file of 128 or 256 bytes can be read\nEDID: verdict faulty (e.bin)\n"),
       1},
      {"missing bitstream",
       ini,
       "f.bin",
       {},
       true,
       GoodExcept("FPGA", "FPGA: f.bin: missing\nFPGA: verdict faulty (f.bin)\n"),
       1},
      {"missing SFDriver.bin",
       ini,
       "SFDriver.bin",
       {},
       true,
       GoodExcept("device1",
                  "device1: Unable to open file : SFDriver.bin\ndevice1: verdict faulty (d1.bin)\n"),
       1},
      {"missing FDriver.bin",
       ini,
       "FDriver.bin",
       {},
       true,
       GoodExcept("device5",
                  "device5: Unable to open file : FDriver.bin\ndevice5: verdict faulty (d5.bin)\n"),
       1},
      {"missing kernel",
       ini,
       "Genw7144.cde",
       {},
       true,
       GoodExcept("Micro", "Micro: Genw7144.cde: missing or unreadable\nMicro: verdict faulty (m.mot)\n"),
       1},
      {"empty kernel",
       ini,
       "uGen7144.cde",
       {},
       false,
       GoodExcept("Micro", "Micro: uGen7144.cde: holds no data\nMicro: verdict faulty (m.mot)\n"),
       1},
      {"empty SFDriver.bin",
       ini,
       "SFDriver.bin",
       {},
       false,
       GoodExcept(
           "device1",
           "device1: The ISP driver SFDriver.bin holds no driver code.\ndevice1: verdict faulty (d1.bin)\n"),
       1},
      {"device5 not in the package",
       Replaced(Replaced(Replaced(ini, "device5=9.0\r\n", ""), "device5=d5.bin\r\n", ""), "device5=0\r\n",
                ""),
       "",
       {},
       false,
       GoodExcept("device5", "device5: verdict not in this package\n"),
       0},
      {"versions not only digits and dots",
       Replaced(Replaced(ini, "device1=9.0", "device1=1.2O"), "Micro=9.0", "Micro=2.05-rc1"),
       "",
       {},
       false,
       Replaced(GoodExcept("Micro",
                           "Micro: [Device Version] Micro=2.05-rc1: not only digits and dots, read as 2.51\n"
                           "Micro: verdict faulty (m.mot)\n"),
                "device1: verdict good (d1.bin)\n",
                "device1: [Device Version] device1=1.2O: not only digits and dots, read as 1.2\n"
                "device1: verdict faulty (d1.bin)\n"),
       2},
      {"bad .mot checksum", ini, "m.mot", ToBytes(badMot), false,
       GoodExcept("Micro",
                  "Micro: Error...File .mot corrupted : wrong checksum in record 2. The micro was not "
                  "programmed, nothing was sent to the card.\nMicro: verdict faulty (m.mot)\n"),
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.ini = c.ini;
    for (auto& f : s.files) {
      // With an empty `file` no name matches and the package keeps its good content. In a
      // `leaveOut` case the content is replaced too, without effect, because Check then skips the
      // file.
      if (f.first == c.file) f.second = c.content;
    }
    if (c.leaveOut) s.missing = {c.file};
    const CheckResult r = Check(s);
    // The closing line has its own wording for 0 and for 1 finding; from 2 on the number is put
    // before the plural.
    const std::string last = c.findings == 0 ? std::string("Package check: no finding.\n")
                             : c.findings == 1
                                 ? std::string("Package check: 1 finding.\n")
                                 : "Package check: " + std::to_string(c.findings) + " findings.\n";
    // The whole of standard output is compared, so an extra, lost or reordered line fails the
    // case.
    EXPECT_EQ(c.report + last, r.out);
    // The status tells only whether there was a finding: 5 findings give 1, just as a single one
    // does.
    EXPECT_EQ(c.findings == 0 ? 0 : 1, r.status);
    EXPECT_EQ("", r.err);
  }
}

TEST(CheckPackage, MissingUpdaterIniIsOneFinding) {
  RunSetup s;
  // Check writes no Updater.ini for an empty text, while the component files are still written.
  s.ini.clear();
  const CheckResult r = Check(s);
  // The report ends after the one finding and holds no verdict lines.
  EXPECT_EQ("Updater.ini: missing or unreadable\nPackage check: 1 finding.\n", r.out);
  EXPECT_EQ(1, r.status);
}
