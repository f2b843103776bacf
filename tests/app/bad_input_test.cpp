// Every input the program reads, in malformed forms: each gets its message and exit
// status, a file judged bad before sending sends nothing, and nothing crashes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/system/faults/transfers.h"
#include "vxp/vxp_image.h"

namespace {

using faults::Bytes;
using faults::ToBytes;

const char kClosing[] = "\nCom port closed.\n\nExit updater.\n";

struct RunResult {
  int exitStatus = -1;
  std::string out, err;
  cardsim::LinkCounts link;
  cardsim::CardState state;
};

struct RunSetup {
  std::string ini;
  std::vector<std::pair<std::string, Bytes>> files;
  std::vector<std::string> dirs;
  std::vector<std::string> args;
};

RunResult RunProgram(const RunSetup& s, const cardsim::CardConfig& config = cardsim::CardConfig()) {
  WorkDir dir;
  for (const auto& d : s.dirs) dir.MakeDir(d);
  for (const auto& f : s.files) dir.Write(f.first, f.second);
  if (!s.ini.empty()) dir.Write("Updater.ini", s.ini);
  CaptureConsole console;
  console.PushKeys(std::string(8, ' '));
  SimWorld world(config);
  std::vector<const char*> argv = {"Updater.exe"};
  for (const auto& a : s.args) argv.push_back(a.c_str());
  RunResult r;
  {
    Program program;
    r.exitStatus = RunEntry(program, static_cast<int>(argv.size()), argv.data());
  }
  r.out = console.out;
  r.err = console.err;
  r.link = world.Card().State().link;
  r.state = world.Card().State();
  return r;
}

std::string Junk(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>((i * 131 + 7) % 256);
  return s;
}

std::string LongLine(char first, size_t n) {
  return std::string(1, first) + std::string(n - 1, 'x') + "\r\n";
}

// ---- Updater.ini and the command line: refused before the port is opened.

TEST(BadInput, UpdaterIniThatNamesNoPort) {
  const std::string comport = "\nUnable to get the comport from the ini file.";
  struct Case {
    const char* name;
    std::string ini;
    bool asDirectory;
    std::string out;
  } cases[] = {
      {"missing", "", false, comport},
      {"empty", std::string(), false, comport},
      {"binary junk", Junk(4096), false, comport},
      // A line without "=" joins the next key's name.
      {"10,000-character line before the key", "[Setup]\r\n" + LongLine('c', 10000) + "comport=COM7\r\n",
       false, comport},
      {"10,000-character value", "[Setup]\r\ncomport=COM" + std::string(10000, '7') + "\r\n", false, ""},
      {"directory", "", true, comport},
      {"port not COMxx", "[Setup]\r\ncomport=/dev/ttyS0\r\n", false, "\nThe com port must be COMXX"},
      {"no Setup section", "[Hardware]\r\ncomport=COM7\r\n", false, comport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    if (c.asDirectory) s.dirs = {"Updater.ini"};
    if (std::string(c.name) == "empty") {
      s.files = {{"Updater.ini", Bytes()}};
    } else {
      s.ini = c.ini;
    }
    const RunResult r = RunProgram(s);
    EXPECT_EQ(1, r.exitStatus);
    if (!c.out.empty()) {
      EXPECT_EQ(c.out + "\nReset Device.\n" + kClosing + "Press any key to continue . . . ", r.out);
    }
    EXPECT_EQ(0u, r.link.hostBytes);
    EXPECT_TRUE(r.state.gpio.empty());
  }
}

TEST(BadInput, HugeUpdaterIniIsReadWithoutHarm) {
  std::string ini = "[Setup]\r\n";
  while (ini.size() < 3u * 1024 * 1024) ini += "; " + std::string(200, 'z') + "\r\n";
  ini += "comport=COM9\r\n";
  RunSetup s;
  s.ini = ini;
  const RunResult r = RunProgram(s);
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ(0u, r.link.hostBytes);
}

const std::string kUsage = "Must be VERIFY, STATUS, CMD, GAMMA.\n";

TEST(BadInput, CommandLines) {
  const std::string longWord(10000, 'V');
  const std::string longName = std::string(10000, 'g') + ".csv";
  struct Case {
    std::vector<std::string> args;
    int exit;
    std::string message;
  } cases[] = {
      {{"FLASH"}, 2, kUsage},
      {{"REMOTE"}, 2, kUsage},
      {{"GAMMA"}, 2, kUsage},
      {{"VERIFY"}, 2, kUsage},
      {{longWord}, 2, kUsage},
      {{"VERIFY", longWord},
       2,
       "\nBad arguments: VERIFY must be follow by device name: DEVICE1, DEVICE5...\n"},
      {{"GAMMA", longName}, 2, "\nThe file name is too long (259 characters at most).\n"},
      {{"REMOTE", longName}, 2, "\nThe file name is too long (259 characters at most).\n"},
      {{std::string("\xff\xfe", 2)}, 2, kUsage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0].substr(0, 20) + (c.args.size() > 1 ? " " + c.args[1].substr(0, 20) : ""));
    RunSetup s;
    s.ini = faults::Ini(faults::ForceOnly(""), "");
    s.args = c.args;
    const RunResult r = RunProgram(s);
    EXPECT_EQ(c.exit, r.exitStatus);
    EXPECT_NE(std::string::npos, r.out.find("* * *\n" + c.message + kClosing))
        << r.out.substr(r.out.size() - 200);
    // Identification only: no command reached the card.
    EXPECT_EQ((std::vector<std::string>{"#DEVTYPE\n", "#DEVERSION", "#DEVTYPE"}), r.state.firmware.commands);
  }
}

// ---- Files of the transfers: judged before anything of them is sent.

struct FileCase {
  std::string name;
  std::vector<std::pair<std::string, Bytes>> files;  // the bad file (and anything it needs)
  std::vector<std::string> dirs;
  std::string message;
  bool judgedBeforeSending;
};

// A run of `base` with the case's files; host bytes compared with the run without the file.
void CheckFileCases(const faults::Transfer& base, const std::vector<FileCase>& cases) {
  RunSetup none;
  none.ini = base.ini;
  none.args = base.args;
  for (const auto& f : base.files) {
    if (f.first != base.mainFile) none.files.push_back(f);
  }
  const RunResult without = RunProgram(none, base.config);
  for (const FileCase& c : cases) {
    SCOPED_TRACE(base.name + ": " + c.name);
    RunSetup s = none;
    for (const auto& f : c.files) s.files.push_back(f);
    s.dirs = c.dirs;
    const RunResult r = RunProgram(s, base.config);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_NE(std::string::npos, r.out.find(c.message))
        << r.out.substr(r.out.size() > 400 ? r.out.size() - 400 : 0);
    if (c.judgedBeforeSending) {
      EXPECT_EQ(without.link.hostBytes, r.link.hostBytes);
    }
    EXPECT_NE(std::string::npos, r.out.find(kClosing));
  }
}

TEST(BadInput, MicroImages) {
  const faults::Transfer t = faults::MicroTransfer(false);
  const std::string tooShort =
      "\nError...File .mot corrupted : less than 1024 data bytes before the end of the image.";
  std::vector<FileCase> cases;
  for (const MalformedMot& m : MalformedMotFiles()) {
    cases.push_back({m.name, {{"m.mot", ToBytes(m.text)}}, {}, m.message, true});
  }
  cases.push_back(
      {"binary junk", {{"m.mot", ToBytes(Junk(5000))}}, {}, "\nError...File .mot corrupted", true});
  cases.push_back({"10,000-character line",
                   {{"m.mot", ToBytes(LongLine('S', 10000))}},
                   {},
                   "\nError...File .mot corrupted",
                   true});
  cases.push_back({"directory", {}, {"m.mot"}, "\nFile load error\n", true});
  CheckFileCases(t, cases);
}

TEST(BadInput, MicroImageWithWrongExtensionIsNotLookedUp) {
  faults::Transfer t = faults::MicroTransfer(false);
  t.ini = faults::Ini(faults::ForceOnly("Micro"), "Micro=m.MOT\r\n");
  CheckFileCases(t, {{"upper-case extension",
                      {{"m.MOT", ToBytes(MotText(PatternBytes(2048)))}},
                      {},
                      "\nThe MICRO update file m.MOT is invalid.",
                      true}});
}

TEST(BadInput, MissingKernelEndsTheDialogue) {
  faults::Transfer t = faults::MicroTransfer(false);
  for (const char* kernel : {"uGen7144.cde", "Genm7144.cde", "Genw7144.cde"}) {
    SCOPED_TRACE(kernel);
    RunSetup s;
    s.ini = t.ini;
    for (const auto& f : t.files) {
      if (f.first != kernel) s.files.push_back(f);
    }
    const RunResult r = RunProgram(s, t.config);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_NE(std::string::npos, r.out.find("\nFile load error\n"));
    EXPECT_EQ(0u, r.state.bootrom.erases);
    EXPECT_TRUE(r.state.bootrom.blocks.empty());
    EXPECT_EQ(std::string::npos, r.out.find("\nEND...REBOOT THE DEVICE!\n"));
    EXPECT_NE(std::string::npos, r.out.find(kClosing));
  }
}

TEST(BadInput, FpgaBitstreams) {
  CheckFileCases(faults::FpgaTransfer(),
                 {
                     {"empty", {{"f.bin", Bytes()}}, {}, "The selected file size is 0.\n", true},
                     {"directory", {}, {"f.bin"}, "\n", true},
                 });
}

TEST(BadInput, FpgaFileWithWrongExtension) {
  faults::Transfer t = faults::FpgaTransfer();
  t.ini = faults::Ini(faults::ForceOnly("FPGA"), "FPGA=f.BIN\r\n");
  CheckFileCases(t, {{"upper-case extension",
                      {{"f.BIN", PatternBytes(100)}},
                      {},
                      "The FPGA update file is invalid.\n",
                      true}});
}

TEST(BadInput, ImagesWithWrongExtensions) {
  struct Case {
    faults::Transfer transfer;
    std::string key, message;
  } cases[] = {
      {faults::EdidTransfer(), "EDID", "The EDID update file is invalid.\n"},
      {faults::DeviceTransfer(1), "device1", "\nThe Device1 update file d.BIN is invalid."},
      {faults::DeviceTransfer(5), "device5", "\nThe Device5 update file d.BIN is invalid."},
  };
  for (auto& c : cases) {
    faults::Transfer t = c.transfer;
    const std::string name = c.key == "EDID" ? "e.BIN" : "d.BIN";
    t.ini = faults::Ini(faults::ForceOnly(c.key), c.key + "=" + name + "\r\n");
    CheckFileCases(t, {{"upper-case extension", {{name, PatternBytes(256)}}, {}, c.message, true}});
  }
}

TEST(BadInput, EdidImages) {
  const std::string size = "\nError only file of 128 or 256 bytes can be read\n";
  CheckFileCases(faults::EdidTransfer(),
                 {
                     {"empty", {{"e.bin", Bytes()}}, {}, size, true},
                     {"127 bytes", {{"e.bin", PatternBytes(127)}}, {}, size, true},
                     {"129 bytes", {{"e.bin", PatternBytes(129)}}, {}, size, true},
                     {"255 bytes", {{"e.bin", PatternBytes(255)}}, {}, size, true},
                     {"huge", {{"e.bin", PatternBytes(4u * 1024 * 1024)}}, {}, size, true},
                     {"directory", {}, {"e.bin"}, "\n", true},
                 });
}

TEST(BadInput, VxpImages) {
  for (int device : {1, 5}) {
    std::vector<FileCase> cases = {
        {"empty", {{"d.bin", Bytes()}}, {}, " update file d.bin holds no data.", true},
        {"directory", {}, {"d.bin"}, " update file d.bin holds no data.", true},
    };
    if (device == 5) {
      cases.push_back({"shorter than its header",
                       {{"d.bin", PatternBytes(255)}},
                       {},
                       "\nThe Device5 update file d.bin is shorter than its 256-byte header.",
                       true});
    }
    CheckFileCases(faults::DeviceTransfer(device), cases);
  }
}

// The VXP images are read up to 2 MiB, the flash's size: a longer file is programmed
// with its first 2 MiB, as its file-size line says.
TEST(BadInput, VxpImageOverTheLimitIsProgrammedUpToTheLimit) {
  const faults::Transfer t = faults::DeviceTransfer(1);
  RunSetup s;
  s.ini = t.ini;
  const Bytes image = PatternBytes(VxpImage::kMaxFileBytes + 1);
  for (const auto& f : t.files) s.files.push_back(f.first == t.mainFile ? std::make_pair(f.first, image) : f);
  const RunResult r = RunProgram(s, t.config);
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_NE(std::string::npos, r.out.find("\nFile Size : 2097152 bytes."));
  const Bytes& flash = r.state.vxp.flash1;
  ASSERT_GE(flash.size(), VxpImage::kMaxFileBytes);
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + VxpImage::kMaxFileBytes, flash.begin()));
}

TEST(BadInput, DriverFiles) {
  for (int device : {1, 5}) {
    const std::string driver = device == 5 ? "FDriver.bin" : "SFDriver.bin";
    faults::Transfer t = faults::DeviceTransfer(device);
    struct Case {
      const char* name;
      bool asDirectory;
      Bytes content;
    } cases[] = {{"missing", false, {}}, {"directory", true, {}}, {"empty", false, Bytes()}};
    for (const auto& c : cases) {
      SCOPED_TRACE(driver + " " + c.name);
      RunSetup s;
      s.ini = t.ini;
      for (const auto& f : t.files) {
        if (f.first != driver) s.files.push_back(f);
      }
      if (c.asDirectory) s.dirs = {driver};
      if (std::string(c.name) == "empty") s.files.push_back({driver, c.content});
      const RunResult r = RunProgram(s, t.config);
      EXPECT_NE(std::string::npos, r.out.find(kClosing));
      if (std::string(c.name) != "missing") continue;  // bytes past a driver's end read as erased flash
      EXPECT_EQ(1, r.exitStatus);
      EXPECT_NE(std::string::npos, r.out.find("\nUnable to open file : " + driver));
      EXPECT_TRUE((device == 5 ? r.state.vxp.flash5 : r.state.vxp.flash1).empty());
      EXPECT_EQ(0u, r.state.vxp.writes.size());
    }
  }
}

std::string GammaLines(size_t n, const std::string& line = "1,2,3") {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += line + "\r\n";
  return s;
}

TEST(BadInput, GammaTables) {
  const std::string range = "\nError, the RGB value must be between 0 and 1023.";
  auto lines = [](int n) {
    return "\nGamma File error -> The file contains " + std::to_string(n) +
           " lines (only 1024 lines are accepted)";
  };
  std::string badValue = GammaLines(1023) + "1,1024,3\r\n";
  std::string negative = "-1,0,0\r\n" + GammaLines(1023);
  std::string longLine = GammaLines(1023) + std::string(10000, '5') + "\r\n";
  CheckFileCases(faults::GammaTransfer(),
                 {
                     {"empty", {{"g.csv", Bytes()}}, {}, lines(0), true},
                     {"1023 lines", {{"g.csv", ToBytes(GammaLines(1023))}}, {}, lines(1023), true},
                     {"1025 lines", {{"g.csv", ToBytes(GammaLines(1025))}}, {}, lines(1025), true},
                     {"value 1024", {{"g.csv", ToBytes(badValue)}}, {}, range, true},
                     {"value -1", {{"g.csv", ToBytes(negative)}}, {}, range, true},
                     {"binary junk", {{"g.csv", ToBytes(Junk(100000))}}, {}, "\nGamma File error", true},
                     {"10,000-character line", {{"g.csv", ToBytes(longLine)}}, {}, range, true},
                     {"directory", {}, {"g.csv"}, "\n", true},
                 });
}

TEST(BadInput, GammaFileWithWrongExtension) {
  faults::Transfer t = faults::GammaTransfer();
  t.args = {"GAMMA", "g.CSV"};
  t.mainFile = "g.CSV";
  CheckFileCases(
      t, {{"upper-case extension", {{"g.CSV", ToBytes(GammaLines(1024))}}, {}, "\nBad GAMMA file", true}});
}

TEST(BadInput, ScriptFiles) {
  faults::Transfer t = faults::ScriptTransfer();
  t.args = {"REMOTE", "s.TXT"};
  t.mainFile = "s.TXT";
  CheckFileCases(
      t, {{"upper-case extension", {{"s.TXT", ToBytes("#LED 1\r\n")}}, {}, "\nBad REMOTE file", true}});
}

TEST(BadInput, ScriptsOfJunkAndLongLinesStayInTheirBuffers) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> commands;  // what the card must receive
  } cases[] = {
      {"binary junk without a hash", std::string("\x01\x02\xff\r\n\x80\x81", 7), {}},
      {"empty", "", {}},
      {"directory", "", {}},
      {"10,000-character command", LongLine('#', 10000), {}},
  };
  cases[3].commands.push_back("#" + std::string(252, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSetup s;
    s.ini = faults::Ini(faults::ForceOnly(""), "");
    if (std::string(c.name) == "directory") {
      s.dirs = {"s.txt"};
    } else {
      s.files = {{"s.txt", ToBytes(c.text)}};
    }
    s.args = {"REMOTE", "s.txt"};
    const RunResult r = RunProgram(s);
    EXPECT_NE(std::string::npos, r.out.find(kClosing));
    if (c.commands.empty()) {
      EXPECT_TRUE(r.state.script.commands.empty());
    } else {
      ASSERT_FALSE(r.state.script.commands.empty()) << r.out.substr(r.out.find("->Remote"));
      EXPECT_EQ(c.commands[0], r.state.script.commands[0]);
      for (const auto& received : r.state.script.commands) EXPECT_LE(received.size(), 253u);
    }
  }
}

}  // namespace
