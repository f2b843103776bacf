#include "cardsim/firmware_sim.h"

#include <cstdio>

#include "cardsim/card_state.h"
#include "cardsim/report.h"

namespace cardsim {

namespace {

constexpr size_t kMaxLine = 256;   // longer "#" lines are thrown away
constexpr size_t kMaxFrame = 600;  // an ISP frame has at most 75 bytes
constexpr size_t kMaxCommands = 100000;
const uint8_t kHandOver[4] = {'\r', '1', '$', '6'};
const char* const kUnreadable = "----";  // no digit, no dot: no version at all

// The version a component reports: `afterWrite` once it took a whole image, when set.
std::string Held(const std::string& version, const std::string& afterWrite, bool written) {
  return written && !afterWrite.empty() ? afterWrite : version;
}

bool VxpWritten(const VxpStore& vxp, uint16_t device) {
  if (device == 5 ? vxp.incomplete5 : vxp.incomplete1) return false;
  for (const VxpBlockWrite& w : vxp.writes)
    if (w.device == device) return true;
  return false;
}

std::string WithoutLf(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != '\n') out += c;
  return out;
}

bool ParseSize(const std::string& digits, uint32_t& size) {
  if (digits.empty() || digits.size() > 9) return false;
  uint32_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10u + static_cast<uint32_t>(c - '0');
  }
  size = v;
  return true;
}

class FirmwareMode : public Mode {
public:
  explicit FirmwareMode(CardContext& card) : card_(card) {}
  const char* Name() const override { return "firmware"; }

  void OnByte(uint8_t b) override {
    if (TrackHandOver(b)) return;
    switch (state_) {
      case State::Idle: Idle(b); break;
      case State::Line: Line(b); break;
      case State::AfterEq: AfterEq(b); break;
      case State::Isp: Isp(b); break;
      case State::MicroLetter:
        letter_ = b;
        state_ = b == '\r' ? State::Idle : State::MicroEnd;
        break;
      case State::MicroEnd:
        state_ = State::Idle;
        if (b == '\r') {
          HandleMicroCommand(card_, letter_);
        } else {
          card_.Log("firmware: \"=M\" command without its CR");
        }
        break;
    }
  }

private:
  enum class State { Idle, Line, AfterEq, Isp, MicroLetter, MicroEnd };

  const FirmwareConfig& Config() { return card_.State().config.firmware; }
  FirmwareStore& Store() { return card_.State().firmware; }

  // True when the byte completed the boot hand-over sequence.
  bool TrackHandOver(uint8_t b) {
    if (b == kHandOver[handOver_]) {
      ++handOver_;
    } else {
      handOver_ = b == '\r' ? 1 : 0;
    }
    if (handOver_ == 3 && Store().kind == FirmwareKind::Old) card_.Send(Config().oldProbeAnswer);
    if (handOver_ < 4) return false;
    ++Store().handOvers;
    Store().bootRequested = true;
    card_.Log("firmware: boot hand-over");
    card_.EnterBootRom();
    return true;
  }

  void Idle(uint8_t b) {
    if (b == '#') {
      state_ = State::Line;
      line_ = "#";
      tooLong_ = false;
    } else if (b == '=') {
      state_ = State::AfterEq;
    } else {
      ++Store().discarded;
    }
  }

  void Line(uint8_t b) {
    if (b == '\r') {
      state_ = State::Idle;
      if (tooLong_) {
        card_.Log("firmware: command line too long, ignored");
        return;
      }
      Execute(line_);
      return;
    }
    if (line_.size() >= kMaxLine) {
      tooLong_ = true;
      return;
    }
    line_ += static_cast<char>(b);
  }

  void AfterEq(uint8_t b) {
    if (b == 'G') {
      state_ = State::Isp;
      body_.clear();
      escaped_ = false;
    } else if (b == 'M') {
      state_ = State::MicroLetter;
    } else {
      state_ = State::Idle;
      Idle(b);
    }
  }

  void Isp(uint8_t b) {
    if (escaped_) {
      escaped_ = false;
      if (b == 'G') {  // "=G" never occurs inside a frame: a new one starts
        body_.clear();
        return;
      }
    } else if (b == '\r') {
      state_ = State::Idle;
      HandleIspFrame(card_, body_);
      return;
    } else if (b == '=') {
      escaped_ = true;
    }
    if (body_.size() >= kMaxFrame) {
      card_.Log("firmware: ISP frame too long, dropped");
      state_ = State::Idle;
      return;
    }
    body_.push_back(b);
  }

  void Execute(const std::string& line) {
    if (Store().commands.size() < kMaxCommands) {
      Store().commands.push_back(line);
      Store().commandTimes.push_back(card_.Now());
    }
    switch (Store().kind) {
      case FirmwareKind::Old: card_.Send(Config().oldLineAnswer); return;
      case FirmwareKind::IgnoresBootLine: return;
      case FirmwareKind::SilentAfterProbe:
        if (silent_) return;
        silent_ = line == "#DEVTYPE\n";
        break;
      case FirmwareKind::Current: break;
    }
    Dispatch(WithoutLf(line));
  }

  void Dispatch(const std::string& cmd) {
    const FirmwareConfig& c = Config();
    if (cmd == "#DEVERSION") {
      if (c.answersDeversion)
        card_.Send("#DEVERSION " + std::string(1, c.cardVersion) + " " + c.firmwareVersion + "\r");
    } else if (cmd == "#DEVTYPE") {
      card_.Send(c.modelAnswer);
    } else if (cmd == "#VERSION") {
      // A VXP or FPGA that holds half an image does not start: its version cannot be read.
      const CardState& s = card_.State();
      const std::string micro = Held(c.microVersion, c.microAfterWrite, s.bootrom.programmed);
      const std::string d1 = Held(c.device1Version, c.device1AfterWrite, VxpWritten(s.vxp, 1));
      const std::string d5 = Held(c.device5Version, c.device5AfterWrite, VxpWritten(s.vxp, 5));
      card_.Send("#VERSION " + micro + " " + (s.vxp.incomplete1 ? kUnreadable : d1) + " " +
                 (s.vxp.incomplete5 ? kUnreadable : d5) + "\r");
    } else if (cmd == "#FPGAVERS") {
      const FpgaStore& f = card_.State().fpga;
      card_.Send(
          "#FPGAVERS " +
          (f.incomplete ? std::string(kUnreadable) : Held(c.fpgaVersion, c.fpgaAfterWrite, f.complete)) +
          "\r");
    } else if (cmd.compare(0, 8, "#FLASHW ") == 0) {
      uint32_t size = 0;
      if (ParseSize(cmd.substr(8), size)) {
        card_.EnterMode(MakeFpgaMode(card_, size));
      } else {
        card_.Log("firmware: bad size in " + cmd);
      }
    } else if (cmd == "#EDID 1" || cmd == "#EDID 2") {
      card_.EnterMode(MakeEdidMode(card_, cmd[6] - '0'));
    } else if (cmd == "#GAMMA 3 0") {
      card_.EnterMode(MakeGammaMode(card_));
    } else {
      HandleScriptCommand(card_, cmd);
    }
  }

  CardContext& card_;
  State state_ = State::Idle;
  std::string line_;
  bool tooLong_ = false;
  std::vector<uint8_t> body_;
  bool escaped_ = false;
  uint8_t letter_ = 0;
  size_t handOver_ = 0;
  bool silent_ = false;
};

class BootProgramMode : public Mode {
public:
  explicit BootProgramMode(CardContext& card) : card_(card) {}
  const char* Name() const override { return "bootprogram"; }
  void OnByte(uint8_t b) override {
    if (b == '\r') card_.Send(card_.State().config.firmware.bootProgramAnswer);
  }

private:
  CardContext& card_;
};

struct ModelEntry {
  const char* name;
  char terminator;
};

const ModelEntry kModels[] = {
    {"DVITOSDI", '\r'},    {"SDITODVI", '\r'},    {"SL-SDITODVI", '\r'},
    {"HDMITOSDI", '\r'},   {"SDITOHDMI", '\r'},   {"SL-SDITOHDMI", '\r'},
    {"HDMITO3GSDI", '\n'}, {"3GSDITOHDMI", '\n'}, {"SL-3GSDITOHDMI", '\n'},
};

std::string MsList(const std::vector<Micros>& times) {
  std::string out = "[";
  for (size_t i = 0; i < times.size(); ++i) {
    if (i) out += ", ";
    char item[32];
    std::snprintf(item, sizeof item, "%.3f", static_cast<double>(times[i]) / 1000.0);
    out += item;
  }
  return out + "]";
}

}  // namespace

std::unique_ptr<Mode> MakeFirmwareMode(CardContext& card) { return std::make_unique<FirmwareMode>(card); }
std::unique_ptr<Mode> MakeBootProgramMode(CardContext& card) {
  return std::make_unique<BootProgramMode>(card);
}

std::string ModelAnswerFor(const std::string& model) {
  for (const ModelEntry& m : kModels) {
    if (model == m.name) return "#DEVTYPE " + model + m.terminator;
  }
  return "";
}

const char* FirmwareKindName(FirmwareKind kind) {
  switch (kind) {
    case FirmwareKind::Current: return "current";
    case FirmwareKind::Old: return "old";
    case FirmwareKind::SilentAfterProbe: return "silent-after-probe";
    case FirmwareKind::IgnoresBootLine: return "ignores-boot-line";
  }
  return "?";
}

std::string FirmwareReportJson(const FirmwareStore& store) {
  return "{\"kind\": " + JsonString(FirmwareKindName(store.kind)) +
         ", \"commands\": " + JsonStringList(store.commands) +
         ", \"commandTimesMs\": " + MsList(store.commandTimes) +
         ", \"handOvers\": " + std::to_string(store.handOvers) +
         ", \"discarded\": " + std::to_string(store.discarded) + "}";
}

}  // namespace cardsim
