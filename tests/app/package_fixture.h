// A whole package for the in-process card: every component's file, the kernels and the
// ISP drivers, with versions above the card's, so an update writes everything.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "app/options.h"
#include "app/program.h"
#include "tests/micro/flash_fixture.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace pkg {

using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Package {
  Bytes micro = PatternBytes(1024 + 512, 41);
  Bytes device1 = PatternBytes(1024, 31);
  Bytes device5 = PatternBytes(1000, 35);
  Bytes fpga = PatternBytes(1500, 21);
  Bytes edid = PatternBytes(128, 22);
  // name -> content; a name mapped to nothing is left out of the folder.
  std::vector<std::pair<std::string, Bytes>> Files() const {
    return {{"m.mot", ToBytes(MotText(micro))},
            {"uGen7144.cde", PatternBytes(4, 11)},
            {"Genm7144.cde", PatternBytes(300, 12)},
            {"Genw7144.cde", PatternBytes(200, 13)},
            {"d1.bin", device1},
            {"d5.bin", device5},
            {"FDriver.bin", PatternBytes(0x2000 + 100, 7)},
            {"SFDriver.bin", PatternBytes(0x2000, 8)},
            {"f.bin", fpga},
            {"e.bin", edid}};
  }
};

// Versions above the card's; every component but the EDID left to its version check.
inline std::string IniText(const std::string& versionSection = "Device Version",
                           const std::string& device1Key = "device1") {
  return "[Setup]\r\ncomport=COM7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n[" + versionSection + "]\r\n" +
         device1Key +
         "=9.0\r\ndevice5=9.0\r\nFPGA=9.0\r\nMicro=9.0\r\n"
         "[Device Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\n"
         "EDID=e.bin\r\n[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=1\r\n";
}

struct RunResult {
  int exitStatus = -1;
  std::string out, err;
  std::string verdict;  // the closing verdict, taken off the end of err
  cardsim::CardState state;
  uint32_t opens = 0;  // of the card's port
  int keyReads = 0;
};

struct RunSetup {
  std::string ini = IniText();
  std::vector<std::pair<std::string, Bytes>> files = Package().Files();
  std::vector<std::string> missing;  // files of `files` left out
  std::vector<std::string> args;
  cardsim::CardConfig config;
  std::string keys;  // handed out one per key read
};

inline RunResult RunUpdater(const RunSetup& s) {
  WorkDir dir;
  for (const auto& f : s.files) {
    bool leftOut = false;
    for (const auto& m : s.missing) leftOut = leftOut || m == f.first;
    if (!leftOut) dir.Write(f.first, f.second);
  }
  dir.Write("Updater.ini", s.ini);
  CaptureConsole console;
  console.PushKeys(s.keys);
  SimWorld world(s.config);
  std::vector<const char*> argv = {"Updater.exe"};
  for (const auto& a : s.args) argv.push_back(a.c_str());
  RunResult r;
  {
    Program program;
    r.exitStatus = RunCommandLine(program, static_cast<int>(argv.size()), argv.data());
  }
  r.out = console.out;
  r.err = console.err;
  // The closing verdict ends standard error: apart, so that the rest compares as it stands.
  const size_t verdict = r.err.rfind("Outcome: ");
  if (verdict != std::string::npos && (verdict == 0 || r.err[verdict - 1] == '\n')) {
    r.verdict = r.err.substr(verdict);
    r.err.erase(verdict);
    if (r.verdict.compare(0, 21, "Outcome: interrupted\n") == 0 && !r.err.empty()) r.err.pop_back();
  }
  r.state = world.Card().State();
  r.opens = world.OpenCount();
  r.keyReads = console.keyReads;
  return r;
}

// Nothing that writes reached the card: only identification and version queries among
// its commands, no boot hand-over, erase or kernel, no ISP frame, driver or flash write,
// no bitstream or EDID byte.
inline bool NothingWritten(const cardsim::CardState& s) {
  const std::set<std::string> queries = {"#DEVTYPE\n", "#DEVERSION", "#DEVTYPE", "#VERSION\n", "#FPGAVERS"};
  for (const auto& c : s.firmware.commands) {
    if (queries.count(c) == 0) return false;
  }
  if (s.vxp.frames != 0) return false;
  return s.firmware.handOvers == 0 && s.bootrom.erases == 0 && s.bootrom.blocks.empty() &&
         s.vxp.driverWrites == 0 && s.vxp.writes.empty() && s.vxp.micro.empty() && s.fpga.received.empty() &&
         s.edid.received.empty();
}

const char kClosing[] =
    "\nReset Device.\n\nCom port closed.\n\nExit updater.\nPress any key to continue . . . ";

}  // namespace pkg
