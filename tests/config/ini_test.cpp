#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/ini.h"
#include "tests/support/capture_console.h"
#include "tests/support/work_dir.h"

namespace {

struct Lookup {
  bool found;
  std::string value;
};

Lookup Get(const char* section, const char* key, size_t capacity = Ini::kValueSize) {
  Ini ini;
  EXPECT_TRUE(ini.SetFileName("Updater.ini"));
  char value[512];
  std::memset(value, 'x', sizeof value);
  const bool found = ini.GetField(section, key, value, capacity);
  return {found, value};
}

}  // namespace

TEST(GetField, LayoutRules) {
  struct Case {
    const char* name;
    std::string file;
    std::string section;
    std::string key;
    bool found;
    const char* value;
  } cases[] = {
      {"last line without line end", "[Setup]\r\ncomport=COM3", "Setup", "comport", true, "COM3"},
      {"blanks inside names", "[ setup ]\n Com Port = COM4\n", "Setup", "comport", true, "COM4"},
      {"wanted names with blanks and case", "[HARDWARE]\nCARDTYPE=X1\n", "Hardware", "Card  Type", true,
       "X1"},
      {"CR alone as line end", "[Setup]\rfoo=1\rcomport=COM5\r", "Setup", "comport", true, "COM5"},
      {"tab inside a key counts", "[Setup]\ncom\tport=COM3\n", "Setup", "comport", false, ""},
      {"tab inside a section name counts", "[Set\tup]\ncomport=COM3\n", "Setup", "comport", false, ""},
      {"comment line spoils the next key", "[Setup]\n;port\ncomport=COM3\n", "Setup", "comport", false, ""},
      {"empty value is missing", "[Setup]\ncomport=\ncom2=X\n", "Setup", "comport", false, ""},
      {"only spaces is missing", "[Setup]\ncomport=   \r\n", "Setup", "comport", false, ""},
      {"leading spaces skipped, trailing kept", "[Setup]\ncomport=   COM3  \n", "Setup", "comport", true,
       "COM3  "},
      {"trailing tab kept, quotes kept", "[Setup]\ncomport=\"COM3\"\t\n", "Setup", "comport", true,
       "\"COM3\"\t"},
      {"leading tab not skipped", "[Setup]\ncomport=\tCOM3\n", "Setup", "comport", true, "\tCOM3"},
      {"value case kept", "[Setup]\ncomport=com3\n", "SETUP", "COMPORT", true, "com3"},
      {"no bracket at all", "comport=COM3\n", "Setup", "comport", false, ""},
      {"no closing bracket", "[Setup\ncomport=COM3\n", "Setup", "comport", false, ""},
      {"key only in another section", "[Hardware]\ncomport=COM3\n[Setup]\nx=1\n", "Setup", "comport", false,
       ""},
      {"first of two same sections wins", "[Setup]\ncomport=COM1\n[Setup]\ncomport=COM2\n", "Setup",
       "comport", true, "COM1"},
      {"first matching key wins", "[Setup]\ncomport=COM1\ncomport=COM2\n", "Setup", "comport", true, "COM1"},
      {"key only in the second same section", "[Setup]\nx=1\n[Setup]\ncomport=COM2\n", "Setup", "comport",
       false, ""},
      {"second same section reached without line end", "[Setup]\nx=1[Setup]\ncomport=COM2\n", "Setup",
       "comport", true, "COM2"},
      {"bracket ends the section and the value", "[Setup]\ncomport=CO[M3\n", "Setup", "comport", true, "CO"},
      {"key after a later section not taken", "[Setup]\nx=1\n[Other]\ncomport=COM3\n", "Setup", "comport",
       false, ""},
      {"text after the closing bracket spoils", "[Setup] junk\ncomport=COM3\n", "Setup", "comport", false,
       ""},
      {"blanks after the closing bracket", "[Setup]  \r\ncomport=COM3\n", "Setup", "comport", true, "COM3"},
      {"equals sign inside the value", "[Setup]\ncomport=A=B\n", "Setup", "comport", true, "A=B"},
      {"key name of a later line", "[Setup]\nfoo=1\ncomport=COM3\n", "Setup", "comport", true, "COM3"},
      {"key inside a value does not count", "[Setup]\nfoo=comport\n", "Setup", "comport", false, ""},
      {"empty file", "", "Setup", "comport", false, ""},
      {"section name of 300 characters", "[" + std::string(300, 'a') + "]\nk=v\n", std::string(300, 'A'), "k",
       true, "v"},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    dir.Write("Updater.ini", c.file);
    CaptureConsole console;
    const Lookup got = Get(c.section.c_str(), c.key.c_str());
    EXPECT_EQ(c.found, got.found) << c.name;
    EXPECT_EQ(c.value, got.value) << c.name;
    EXPECT_EQ("", console.err) << c.name;
  }
}

TEST(GetField, LongNamesComparedInFull) {
  WorkDir dir;
  const std::string longKey(400, 'k');
  dir.Write("Updater.ini", "[S]\n" + longKey + "x=1\n" + longKey + "=2\n");
  CaptureConsole console;
  EXPECT_EQ("2", Get("S", longKey.c_str()).value);
  EXPECT_FALSE(Get("S", std::string(399, 'k').c_str()).found);
}

TEST(GetField, ValueLongerThanTheBufferIsRefused) {
  struct Case {
    size_t length;
    size_t capacity;
    bool found;
  } cases[] = {{103, 104, true}, {104, 104, false}, {300, 104, false},
               {4, 5, true},     {5, 5, false},     {1, 1, false}};
  for (const auto& c : cases) {
    WorkDir dir;
    const std::string value(c.length, 'v');
    dir.Write("Updater.ini", "[S]\nk=" + value + "\n");
    CaptureConsole console;
    Ini ini;
    ASSERT_TRUE(ini.SetFileName("Updater.ini"));
    char buffer[512];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.found, ini.GetField("S", "k", buffer, c.capacity)) << c.length;
    EXPECT_EQ(c.found ? value : std::string(), std::string(buffer)) << c.length;
    // Nothing written past the given capacity.
    for (size_t i = c.capacity; i < sizeof buffer; ++i) ASSERT_EQ('x', buffer[i]) << c.length;
  }
}

TEST(GetField, RefusesMissingArguments) {
  WorkDir dir;
  dir.Write("Updater.ini", "[S]\nk=v\n");
  CaptureConsole console;
  Ini ini;
  ASSERT_TRUE(ini.SetFileName("Updater.ini"));
  char value[16] = "junk";
  EXPECT_FALSE(ini.GetField(nullptr, "k", value));
  EXPECT_STREQ("", value);
  std::strcpy(value, "junk");
  EXPECT_FALSE(ini.GetField("S", nullptr, value));
  EXPECT_STREQ("", value);
  EXPECT_FALSE(ini.GetField("", "k", value));
  EXPECT_FALSE(ini.GetField("S", "", value));
  EXPECT_FALSE(ini.GetField("  ", "k", value));
  EXPECT_FALSE(ini.GetField("S", " \r\n", value));
  EXPECT_FALSE(ini.GetField("S", "k", nullptr));
  EXPECT_FALSE(ini.GetField("S", "k", value, 0));
  EXPECT_TRUE(ini.GetField("S", "k", value, sizeof value));
  EXPECT_STREQ("v", value);
  EXPECT_EQ("", console.err);
}

TEST(GetField, MissingFileReportsOnStandardError) {
  WorkDir dir;
  CaptureConsole console;
  Ini ini;
  ASSERT_TRUE(ini.SetFileName("Updater.ini"));
  char value[Ini::kValueSize] = "junk";
  EXPECT_FALSE(ini.GetField("Setup", "comport", value));
  EXPECT_STREQ("", value);
  EXPECT_EQ("File error in GetField", console.err);
  EXPECT_EQ("", console.out);
  EXPECT_FALSE(ini.GetField("Setup", "comport", value));
  EXPECT_EQ("File error in GetFieldFile error in GetField", console.err);
}

TEST(GetField, EveryCallReadsTheFileAgain) {
  WorkDir dir;
  dir.Write("Updater.ini", "[Setup]\ncomport=COM1\n");
  CaptureConsole console;
  Ini ini;
  ASSERT_TRUE(ini.SetFileName("Updater.ini"));
  char value[Ini::kValueSize];
  ASSERT_TRUE(ini.GetField("Setup", "comport", value));
  EXPECT_STREQ("COM1", value);
  dir.Write("Updater.ini", "[Setup]\ncomport=COM2\n");
  ASSERT_TRUE(ini.GetField("Setup", "comport", value));
  EXPECT_STREQ("COM2", value);
}

TEST(GetField, NoFileNameMeansNothingRead) {
  WorkDir dir;
  dir.Write("Updater.ini", "[S]\nk=v\n");
  CaptureConsole console;
  Ini ini;
  char value[Ini::kValueSize] = "junk";
  EXPECT_FALSE(ini.GetField("S", "k", value));
  EXPECT_STREQ("", value);
  EXPECT_FALSE(ini.SetFileName("Updater.INI"));
  EXPECT_FALSE(ini.GetField("S", "k", value));
  EXPECT_EQ("", console.err);
}

TEST(SetFileName, StoresOnlyValidNames) {
  WorkDir dir;
  dir.Write("Updater.ini", "[S]\nk=v\n");
  CaptureConsole console;
  Ini ini;
  ASSERT_TRUE(ini.SetFileName("Updater.ini"));
  // A refused name empties the stored one.
  EXPECT_FALSE(ini.SetFileName("Updater.txt"));
  char value[Ini::kValueSize];
  EXPECT_FALSE(ini.GetField("S", "k", value));
  const std::string tooLong = std::string(Ini::kNameSize, 'a') + ".ini";
  EXPECT_FALSE(ini.SetFileName(tooLong.c_str()));
  const std::string longest = std::string(Ini::kNameSize - 5, 'a') + ".ini";
  EXPECT_TRUE(ini.SetFileName(longest.c_str()));
  EXPECT_FALSE(ini.SetFileName(nullptr));
}

TEST(ValidateIniFile, LooksAtTheLastPoint) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"Updater.ini", true}, {"a.ini2", true},       {".ini", true},
               {"x.y.ini", true},     {"Updater.INI", false}, {"a.ini.bak", false},
               {"Updaterini", false}, {"a.in", false},        {"", false},
               {"a.", false},         {"ini.", false}};
  for (const auto& c : cases) EXPECT_EQ(c.valid, ValidateIniFile(c.name)) << c.name;
  EXPECT_FALSE(ValidateIniFile(nullptr));
}

TEST(RemoveBlanks, DropsSpacesAndLineEndsOnly) {
  struct Case {
    const char* src;
    const char* dst;
  } cases[] = {{" Card Type ", "CardType"}, {"a\r\nb\rc\nd", "abcd"}, {"a\tb", "a\tb"}, {"   ", ""}, {"", ""},
               {"x-y_z", "x-y_z"}};
  for (const auto& c : cases) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    RemoveBlanks(c.src, out);
    EXPECT_STREQ(c.dst, out) << c.src;
  }
  char out[4] = "abc";
  RemoveBlanks(nullptr, out);
  EXPECT_STREQ("", out);
}
