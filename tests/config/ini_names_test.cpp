#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/ini_names.h"
#include "tests/support/work_dir.h"

namespace {
const char kGood[] =
    "[Setup]\r\ncomport=COM4\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
    "[Device Version]\r\ndevice1=1.2.0\r\ndevice5=1.2.0\r\nFPGA=2.1\r\nMicro=1.20.3\r\n"
    "[Device Firmware]\r\ndevice1=a.bin\r\ndevice5=b.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\nEDID=e.bin\r\n"
    "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";
}  // namespace

TEST(UnknownIniNames, NamesEachUnknownNameWithItsNearMiss) {
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> findings;
  } cases[] = {
      {"good", kGood, {}},
      {"names in any case and spacing", "[ setup ]\nCom Port = COM4\n[HARDWARE]\ncardtype=x\n", {}},
      {"section",
       "[Device Versions]\ndevice1=1.2\n",
       {"[Device Versions]: unknown section; did you mean [Device Version]?"}},
      {"section far from any", "[Colours]\nred=1\n", {"[Colours]: unknown section"}},
      {"key",
       "[Device Version]\ndevce1=1.2\ndevice5=1.2\n",
       {"[Device Version] devce1: unknown key; did you mean device1?"}},
      {"key far from any", "[Force Update]\nEverything=1\n", {"[Force Update] Everything: unknown key"}},
      {"key of another section", "[Setup]\nMicro=1\n", {"[Setup] Micro: unknown key"}},
      {"comment joins the next key",
       "[Setup]\n; the port\ncomport=COM4\n",
       {"[Setup] comport: unknown key, the line before it has no \"=\" (\"; the port\") and joins "
        "its name"}},
      {"two findings in file order",
       "[Setupp]\ncomport=COM4\n[Hardware]\nCard Typ=X\n",
       {"[Setupp]: unknown section; did you mean [Setup]?",
        "[Hardware] Card Typ: unknown key; did you mean Card Type?"}},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", c.ini);
    EXPECT_EQ(c.findings, UnknownIniNames("Updater.ini")) << c.name;
  }
}

TEST(UnknownIniNames, MissingFileGivesNone) {
  WorkDir dir;
  EXPECT_TRUE(UnknownIniNames("Updater.ini").empty());
  dir.MakeDir("Updater.ini");
  EXPECT_TRUE(UnknownIniNames("Updater.ini").empty());
}
