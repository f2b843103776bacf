#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/updater_ini.h"
#include "tests/support/capture_console.h"
#include "tests/support/work_dir.h"

TEST(ComponentKey, MapsTheFiveNumbers) {
  struct Case {
    uint8_t number;
    const char* key;
  } cases[] = {{0, "FPGA"}, {2, "Micro"}, {3, "EDID"}, {9, "device1"}, {10, "device5"}};
  for (const auto& c : cases) EXPECT_STREQ(c.key, ComponentKey(c.number)) << int(c.number);
  for (uint8_t n : std::initializer_list<uint8_t>{1, 4, 5, 8, 11, 255})
    EXPECT_EQ(nullptr, ComponentKey(n)) << int(n);
}

TEST(ReadCardType, NamesTheConfiguredModel) {
  struct Case {
    std::string value;
    int code;
  } cases[] = {
      {"HDMITO3GSDI", 7},
      {"hdmito3gsdi", 7},
      {"hdmi to 3gsdi", 7},
      {"HDMI TO 3GSDI", 7},
      {"3GSDITOHDMI", 8},
      {"3gsdi to hdmi", 8},
      {"SL-3GSDITOHDMI", 9},
      {"sl-3gsditohdmi", 9},
      {"HDMITO3G-SDI", 99},
      {"SL-3GSDITOHDMIX", 99},
      {"HDMITO3GSDI2", 99},
      {"HDMITOSDI", 99},
      {"H", 99},
      {"HDMI\tTO3GSDI", 99},
      {"HDMITO3GSDI   ", 7},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", "[Hardware]\nCard Type=" + c.value + "\n");
    EXPECT_EQ(c.code, ReadCardType()) << c.value;
  }
}

TEST(ReadCardType, MissingEntryOrFileGives99) {
  WorkDir dir;
  CaptureConsole console;
  EXPECT_EQ(99, ReadCardType());
  EXPECT_EQ("File error in GetField", console.err);
  dir.Write("Updater.ini", "[Hardware]\nCard Type=\n");
  EXPECT_EQ(99, ReadCardType());
  dir.Write("Updater.ini", "[Setup]\nCard Type=HDMITO3GSDI\n");
  EXPECT_EQ(99, ReadCardType());
  EXPECT_EQ("", console.out);
}

TEST(FindFirmwareFile, NeedsAnEntryAndAnExistingFile) {
  struct Case {
    const char* name;
    std::string ini;
    uint8_t number;
    bool found;
    const char* path;
  } cases[] = {
      {"existing file", "[Device Firmware]\ndevice1=fw1.bin\n", 9, true, "fw1.bin"},
      {"file in a folder", "[Device Firmware]\nFPGA=sub/fpga.bin\n", 0, true, "sub/fpga.bin"},
      {"missing file keeps the path", "[Device Firmware]\ndevice5=none.bin\n", 10, false, "none.bin"},
      {"trailing spaces are part of the path", "[Device Firmware]\ndevice1=none.bin  \n", 9, false,
       "none.bin  "},
      {"no entry", "[Device Firmware]\ndevice1=fw1.bin\n", 2, false, ""},
      {"no section", "[Device Version]\ndevice1=fw1.bin\n", 9, false, ""},
      {"unknown number", "[Device Firmware]\ndevice1=fw1.bin\n", 1, false, ""},
      {"micro key", "[Device Firmware]\nMicro=m.mot\n", 2, true, "m.mot"},
      {"edid key", "[Device Firmware]\nEDID=e.bin\n", 3, true, "e.bin"},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", c.ini);
    dir.Write("fw1.bin", "1");
    dir.Write("sub/fpga.bin", "2");
    dir.Write("m.mot", "3");
    dir.Write("e.bin", "4");
    char path[kPathSize];
    std::strcpy(path, "junk");
    EXPECT_EQ(c.found, FindFirmwareFile(c.number, path)) << c.name;
    EXPECT_STREQ(c.path, path) << c.name;
  }
}

TEST(FindFirmwareFile, UnknownNumberReadsNoFile) {
  WorkDir dir;  // no Updater.ini: a read would report on standard error
  CaptureConsole console;
  char path[kPathSize] = "junk";
  EXPECT_FALSE(FindFirmwareFile(1, path));
  EXPECT_STREQ("", path);
  EXPECT_EQ("", console.err);
  EXPECT_FALSE(FindFirmwareFile(9, path));
  EXPECT_EQ("File error in GetField", console.err);
}

TEST(FindFirmwareFile, PathUpToTheBufferSize) {
  WorkDir dir;
  const std::string longest = std::string(kPathSize - 1 - 4, 'p') + ".bin";
  const std::string tooLong = std::string(kPathSize - 4, 'q') + ".bin";
  dir.Write("Updater.ini", "[Device Firmware]\ndevice1=" + longest + "\ndevice5=" + tooLong + "\n");
  char path[kPathSize];
  // The file itself need not exist for the path to be handed back.
  EXPECT_FALSE(FindFirmwareFile(9, path));
  EXPECT_EQ(longest, std::string(path));
  EXPECT_FALSE(FindFirmwareFile(10, path));
  EXPECT_STREQ("", path);
}
