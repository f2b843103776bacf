// Whole runs of the program on the in-process card, one transfer each, with wire
// and protocol faults; shared by the fault matrix and the soak.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/entry.h"
#include "app/program.h"
#include "cardsim/card.h"
#include "core/tick.h"
#include "tests/micro/flash_fixture.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace faults {

using Bytes = std::vector<uint8_t>;
using StoredCheck = std::function<bool(const cardsim::CardState&)>;

struct Transfer {
  std::string name;
  std::vector<std::pair<std::string, Bytes>> files;
  std::string mainFile;  // left out for the run that measures what comes before the transfer
  std::string ini;
  std::vector<std::string> args;
  cardsim::CardConfig config;
  StoredCheck stored;                     // the card holds what the files say
  std::vector<std::string> successTexts;  // texts that claim the transfer worked
  uint32_t lateMs;                        // an answer this late misses the transfer's longest wait
  uint32_t allowanceMs;                   // worst cost of one fault, from the transfer's deadlines
  std::string allowanceWhy;
};

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline std::string Ini(const std::string& force, const std::string& firmware) {
  return "[Setup]\r\ncomport=COM7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
         "[Device Version]\r\ndevice1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n"
         "[Device Firmware]\r\n" +
         firmware + "[Force Update]\r\n" + force;
}

inline std::string ForceOnly(const std::string& key) {
  std::string out;
  for (const char* k : {"device1", "device5", "FPGA", "Micro", "EDID"}) {
    out += std::string(k) + "=" + (key == k ? "1" : "0") + "\r\n";
  }
  return out;
}

// The image of a .mot written by MotText: its first 1024 bytes at 0, the rest from 0x800.
inline bool FlashHolds(const cardsim::BootRomStore& s, const Bytes& data) {
  return s.programmed && Slice(s.flash, 0, 1024) == Slice(data, 0, 1024) &&
         Slice(s.flash, 0x800, data.size() - 1024) == Slice(data, 1024, data.size() - 1024);
}

inline std::string GammaCsv(std::vector<uint16_t>* values) {
  std::string text = "% r g b\r\n";
  for (uint32_t line = 0; line < 1024; ++line) {
    const uint16_t v[3] = {static_cast<uint16_t>(line), static_cast<uint16_t>((line * 7) % 1024),
                           static_cast<uint16_t>(1023 - line)};
    text += std::to_string(v[0]) + "," + std::to_string(v[1]) + "," + std::to_string(v[2]) + "\r\n";
    values->insert(values->end(), v, v + 3);
  }
  return text;
}

inline Transfer MicroTransfer(bool atStartUp) {
  Transfer t;
  const Bytes data = PatternBytes(1024 + 512, 41);
  t.name = atStartUp ? "Micro from boot ROM at start-up" : "Micro update (planner)";
  t.files = {{"m.mot", ToBytes(MotText(data))},
             {"uGen7144.cde", PatternBytes(4, 11)},
             {"Genm7144.cde", PatternBytes(300, 12)},
             {"Genw7144.cde", PatternBytes(200, 13)}};
  t.mainFile = "m.mot";
  t.ini = Ini(ForceOnly(atStartUp ? "" : "Micro"), "Micro=m.mot\r\n");
  if (atStartUp) t.config.start = cardsim::MicroStart::Blank;
  t.stored = [data](const cardsim::CardState& s) { return FlashHolds(s.bootrom, data); };
  t.successTexts = {"\nEND...REBOOT THE DEVICE!\n"};
  if (atStartUp) t.successTexts.push_back("\nThe firmware was just updated.\n");
  t.lateMs = 11000;
  t.allowanceMs = 180000;
  t.allowanceWhy = "sync 6 x (10 s + 2 s), 5 s per kernel wait, 10 s status, 7 s per block ACK, hand-over";
  return t;
}

inline Transfer FpgaTransfer() {
  Transfer t;
  const Bytes data = PatternBytes(1500, 21);
  t.name = "FPGA";
  t.files = {{"f.bin", data}};
  t.mainFile = "f.bin";
  t.ini = Ini(ForceOnly("FPGA"), "FPGA=f.bin\r\n");
  t.stored = [data](const cardsim::CardState& s) { return s.fpga.complete && s.fpga.bitstream == data; };
  t.successTexts = {"\nSuccess"};
  t.lateMs = 6000;
  t.allowanceMs = 5000 + 1000 * 200 + 5000;
  t.allowanceWhy = "5 s block-size wait + one block deadline (1000 bytes x 200 ms) + 5 s";
  return t;
}

inline Transfer EdidTransfer() {
  Transfer t;
  const Bytes data = PatternBytes(128, 22);
  t.name = "EDID";
  t.files = {{"e.bin", data}};
  t.mainFile = "e.bin";
  t.ini = Ini(ForceOnly("EDID"), "EDID=e.bin\r\n");
  t.stored = [data](const cardsim::CardState& s) { return s.edid.edid == data; };
  t.successTexts = {"Success\n"};
  t.lateMs = 6000;
  t.allowanceMs = 500 + 5000 + 3 * 5000 + 5000;
  t.allowanceWhy = "500 ms + 5 s drain + one 5 s handshake wait per step missed (3) + 5 s";
  return t;
}

inline Transfer DeviceTransfer(int device) {
  Transfer t;
  const Bytes data = PatternBytes(device == 5 ? 1000 : 1024, static_cast<uint32_t>(30 + device));
  t.name = device == 5 ? "device5" : "device1";
  t.files = {{"d.bin", data},
             {"FDriver.bin", PatternBytes(0x2000 + 100, 7)},
             {"SFDriver.bin", PatternBytes(0x2000, 8)}};
  t.mainFile = "d.bin";
  t.ini = Ini(ForceOnly(t.name), t.name + "=d.bin\r\n");
  t.stored = [data, device](const cardsim::CardState& s) {
    return (device == 5 ? s.vxp.flash5 : s.vxp.flash1) == data;
  };
  t.successTexts = {"\nTotal Time : "};
  t.lateMs = 11000;
  t.allowanceMs = 300000;
  t.allowanceWhy = "SendISP 11 x 3.1 s per message, block recovery, SendMicro 6 x 10 s, 5 s drains";
  return t;
}

inline Transfer VerifyTransfer(bool flashMatches) {
  Transfer t;
  const Bytes data = PatternBytes(1024, 51);
  t.name = flashMatches ? "verify (flash equals file)" : "verify (flash differs)";
  t.files = {{"d.bin", data}};
  t.mainFile = "d.bin";
  t.ini = Ini(ForceOnly(""), "device1=d.bin\r\n");
  t.args = {"VERIFY", "DEVICE1"};
  Bytes flash = data;
  if (!flashMatches) flash[700] ^= 0x10;
  t.config.vxp.flash1 = flash;
  // Verify stores nothing: success may only be claimed while the flash equals the file.
  t.stored = [data](const cardsim::CardState& s) { return s.vxp.flash1 == data; };
  t.successTexts = {"Mismatch Total 0 "};
  t.lateMs = 11000;
  t.allowanceMs = 300000;
  t.allowanceWhy = "SendISP 11 x 3.1 s per message, block re-reads, 5 s drains";
  return t;
}

inline Transfer GammaTransfer() {
  Transfer t;
  auto values = std::make_shared<std::vector<uint16_t>>();
  t.name = "gamma";
  t.files = {{"g.csv", ToBytes(GammaCsv(values.get()))}};
  t.mainFile = "g.csv";
  t.ini = Ini(ForceOnly(""), "");
  t.args = {"GAMMA", "g.csv"};
  t.stored = [values](const cardsim::CardState& s) { return s.gamma.values == *values; };
  t.successTexts = {"\nSuccess"};
  t.lateMs = 61000;
  t.allowanceMs = 5000 + 60000 + 2 * 5000 + 5000;
  t.allowanceWhy = "5 s drain + one 60 s value wait + two 5 s verdict waits + 5 s";
  return t;
}

inline const std::vector<std::string>& ScriptCommands() {
  static const std::vector<std::string> commands = {"#LED 1", "#MODE 1080P", "#SAVE"};
  return commands;
}

inline Transfer ScriptTransfer() {
  Transfer t;
  std::string text = "% set up\r\n";
  for (const auto& c : ScriptCommands()) text += c + "\r\n";
  t.name = "remote script";
  t.files = {{"s.txt", ToBytes(text)}};
  t.mainFile = "s.txt";
  t.ini = Ini(ForceOnly(""), "");
  t.args = {"REMOTE", "s.txt"};
  t.stored = [](const cardsim::CardState& s) {
    if (s.script.commands != ScriptCommands()) return false;
    for (const auto& a : s.script.answers) {
      if (a != "ACK") return false;
    }
    return true;
  };
  t.successTexts = {"\n->ACK : 3 / 3  "};
  t.lateMs = 5000;
  t.allowanceMs = 3 * (1000 + 4000 + 100) + 5000;
  t.allowanceWhy = "per command: 1 s echo wait + 4 s answer wait; + 5 s";
  return t;
}

// Every component at once, all forced: the soaks' package.
inline Transfer FullUpdateTransfer() {
  struct Images {
    Bytes micro = PatternBytes(1024 + 512, 61);
    Bytes device1 = PatternBytes(1024, 62);
    Bytes device5 = PatternBytes(1000, 63);
    Bytes fpga = PatternBytes(1500, 64);
    Bytes edid = PatternBytes(256, 65);
  } im;
  Transfer t;
  t.name = "full update";
  t.files = {{"m.mot", ToBytes(MotText(im.micro))},
             {"uGen7144.cde", PatternBytes(4, 11)},
             {"Genm7144.cde", PatternBytes(300, 12)},
             {"Genw7144.cde", PatternBytes(200, 13)},
             {"d1.bin", im.device1},
             {"d5.bin", im.device5},
             {"FDriver.bin", PatternBytes(0x2000 + 100, 7)},
             {"SFDriver.bin", PatternBytes(0x2000, 8)},
             {"f.bin", im.fpga},
             {"e.bin", im.edid}};
  t.ini = Ini("device1=1\r\ndevice5=1\r\nFPGA=1\r\nMicro=1\r\nEDID=1\r\n",
              "device1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\nEDID=e.bin\r\n");
  t.stored = [im](const cardsim::CardState& s) {
    return FlashHolds(s.bootrom, im.micro) && s.vxp.flash1 == im.device1 && s.vxp.flash5 == im.device5 &&
           s.fpga.complete && s.fpga.bitstream == im.fpga && s.edid.edid == im.edid;
  };
  return t;
}

// A small seeded generator, so that every soak run can be repeated.
inline uint32_t Next(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

inline std::vector<Transfer> AllTransfers() {
  return {MicroTransfer(true),   MicroTransfer(false), FpgaTransfer(),    EdidTransfer(),
          GammaTransfer(),       DeviceTransfer(1),    DeviceTransfer(5), VerifyTransfer(true),
          VerifyTransfer(false), ScriptTransfer()};
}

// Switches a fault on once the host has sent `afterHostBytes` bytes: a tick source in
// front of the virtual clock looks at the card on every reading.
// A run whose virtual time passes `capMs` is stopped by an exception out of the clock,
// so that a program that never ends fails its test instead of hanging it.
struct RunawayRun {};

// Watches the card on every reading of the clock: a tick source in front of the
// virtual clock. The watcher returns true once it is done.
using Watcher = std::function<bool(SimWorld&)>;

class Watch : public TickSource {
public:
  Watch(SimWorld& world, Watcher watcher, uint64_t capMs)
      : world_(world), watcher_(std::move(watcher)), capUs_(capMs * 1000) {
    SetTickSource(this);
  }
  // The virtual time at which the host last got a byte from the card.
  uint64_t LastHeardUs() const { return lastHeardUs_; }
  ~Watch() override { SetTickSource(&world_.Clock()); }
  uint32_t Now() override {
    Check();
    return world_.Clock().Now();
  }
  void Sleep(uint32_t ms) override {
    Check();
    world_.Clock().Sleep(ms);
  }

private:
  void Check() {
    if (world_.Clock().NowUs() > capUs_) throw RunawayRun();
    const uint64_t delivered = world_.Card().State().link.deliveredToHost;
    if (delivered != delivered_) {
      delivered_ = delivered;
      lastHeardUs_ = world_.Clock().NowUs();
    }
    if (watcher_ && watcher_(world_)) watcher_ = nullptr;
  }
  SimWorld& world_;
  Watcher watcher_;
  uint64_t capUs_;
  uint64_t delivered_ = 0;
  uint64_t lastHeardUs_ = 0;
};

struct Outcome {
  int exitStatus = -1;
  std::string out;
  uint64_t virtualMs = 0;
  uint64_t lastHeardMs = 0;  // when the host last got a byte from the card
  bool stored = false;
  uint64_t hostBytes = 0;
  uint64_t cardBytes = 0;
  bool claimedSuccess = false;
  bool runaway = false;       // stopped at the cap: the program would not have ended
  std::string lastLine;       // the last line before the closing messages
  std::string failureLine;    // the last line that reports a failure
  std::string journalAction;  // what the run did about the journal's entries; "-" for nothing
};

// Words of the program's failure messages.
inline bool IsFailureLine(const std::string& line) {
  static const char* const kWords[] = {"Error",          "ERROR",        "error",      "Time Out", "Time out",
                                       "Timeout",        "timeout",      "Unable",     "unable",   "Failed",
                                       "failed",         "NACK",         "invalid",    "not ",     "Bad ",
                                       "Mismatch Total", "NOT received", "File Lenght"};
  // Progress and summary lines that report no failure.
  const size_t mismatch = line.find("Mismatch Total ");
  if (mismatch != std::string::npos) return line.compare(mismatch + 15, 1, "0") != 0;
  if (line.find("->NACK : 0 /") != std::string::npos) return false;
  if (line.find("Flash is not programmed (BOOT MODE).") != std::string::npos) return false;
  for (const char* w : kWords) {
    if (line.find(w) != std::string::npos) return true;
  }
  return false;
}

inline std::string LastFailureLine(const std::string& out) {
  std::string found;
  size_t start = 0;
  while (start <= out.size()) {
    size_t end = out.find_first_of("\n\r", start);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    if (IsFailureLine(line)) found = line;
    start = end + 1;
  }
  return found;
}

struct RunFault {
  std::function<void(cardsim::CardConfig&)> configure;  // before the card powers on
  Watcher watcher;                                      // during the run
  uint64_t capMs = 4ull * 3600 * 1000;
};

inline std::string LastLineBeforeClosing(const std::string& out) {
  size_t end = out.find("\nReset Device.\n");
  if (end == std::string::npos) end = out.find("\nCom port closed.\n");
  if (end == std::string::npos) end = out.size();
  std::string head = out.substr(0, end);
  while (!head.empty() && (head.back() == '\n' || head.back() == '\r' || head.back() == ' ')) head.pop_back();
  const size_t at = head.find_last_of("\n\r");
  return at == std::string::npos ? head : head.substr(at + 1);
}

inline Outcome RunTransfer(const Transfer& t, const RunFault& fault, bool withMainFile = true,
                           uint32_t keys = 8) {
  WorkDir dir;
  for (const auto& f : t.files) {
    if (withMainFile || f.first != t.mainFile) dir.Write(f.first, f.second);
  }
  dir.Write("Updater.ini", t.ini);
  CaptureConsole console;
  console.PushKeys(std::string(keys, ' '));
  cardsim::CardConfig config = t.config;
  if (fault.configure) fault.configure(config);
  SimWorld world(config);
  Outcome o;
  try {
    Watch watch(world, fault.watcher, fault.capMs);
    std::vector<const char*> argv = {"Updater.exe"};
    for (const auto& a : t.args) argv.push_back(a.c_str());
    Program program;
    try {
      o.exitStatus = RunEntry(program, static_cast<int>(argv.size()), argv.data());
    } catch (const RunawayRun&) {
      o.runaway = true;
    }
    o.lastHeardMs = watch.LastHeardUs() / 1000;
  } catch (const RunawayRun&) {
    o.runaway = true;
  }
  o.out = console.out;
  o.virtualMs = world.Clock().NowUs() / 1000;
  o.stored = t.stored(world.Card().State());
  o.hostBytes = world.Card().State().link.hostBytes;
  o.cardBytes = world.Card().State().link.cardBytes;
  // The port's own "Successfully open" line is no claim about a transfer.
  std::string claims = o.out;
  const std::string opened = "\nSuccessfully open the com port";
  for (size_t at = claims.find(opened); at != std::string::npos; at = claims.find(opened))
    claims.erase(at, opened.size());
  for (const auto& s : t.successTexts)
    o.claimedSuccess = o.claimedSuccess || claims.find(s) != std::string::npos;
  o.lastLine = LastLineBeforeClosing(o.out);
  o.failureLine = LastFailureLine(o.out);
  return o;
}

// Byte counts of the clean run and of the run that stops before the transfer.
struct Window {
  uint64_t hostFrom = 0, hostTo = 0, cardFrom = 0, cardTo = 0;
  uint64_t cleanMs = 0;
};

// The transfer ends with the run, or for the start-up programming when the card
// first runs its firmware.
inline Window MeasureWindow(const Transfer& t) {
  const Outcome before = RunTransfer(t, RunFault(), false);
  Window w;
  RunFault watchEnd;
  bool ended = false;
  if (t.config.start != cardsim::MicroStart::Firmware) {
    watchEnd.watcher = [&](SimWorld& world) {
      if (world.Card().Running() != "firmware") return false;
      w.hostTo = world.Card().State().link.hostBytes;
      w.cardTo = world.Card().State().link.cardBytes;
      ended = true;
      return true;
    };
  }
  const Outcome clean = RunTransfer(t, watchEnd, true);
  w.hostFrom = before.hostBytes;
  w.cardFrom = before.cardBytes;
  if (!ended) {
    w.hostTo = clean.hostBytes;
    w.cardTo = clean.cardBytes;
  }
  w.cleanMs = clean.virtualMs;
  return w;
}

}  // namespace faults
