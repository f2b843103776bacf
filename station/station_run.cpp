#include "station/station_run.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/tick.h"
#include "station/card_result.h"
#include "station/child_process.h"
#include "station/package.h"
#include "station/step_tracker.h"
#include "station/summary_text.h"

namespace {

constexpr uint32_t kPollMs = 50;
constexpr uint32_t kStopGraceMs = 5000;  // a child asked to stop gets this long to write its record
constexpr uint32_t kInfoBoundMs = 120000;
constexpr uint32_t kRedrawMs = 1000;

struct Card {
  std::string port, stem, listedSerial;
  enum Phase { kWaiting, kUpdating, kChecking, kDone } phase = kWaiting;
  std::unique_ptr<ChildProcess> child;
  StepTracker steps;
  std::string infoOutput;
  uint32_t started = 0, ended = 0, phaseStarted = 0, stopAsked = 0;
  bool stopping = false, timedOut = false, interrupted = false, startFailed = false;
  std::string startError;
  ChildEnd end;
  CardResult result;
  std::string shown;  // the step last printed, for the line-per-change display
};

std::string UtcNow(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
#if defined(_WIN32)
  gmtime_s(&tm, &t);
#else
  gmtime_r(&t, &tm);
#endif
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// A port name as a file name: "/dev/ttyUSB0" gives "dev_ttyUSB0", "serial:AB12" "serial_AB12".
std::string FileStem(const std::string& port) {
  std::string out;
  for (char c : port) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    out += plain ? c : '_';
  }
  while (!out.empty() && (out[0] == '_' || out[0] == '.')) out.erase(0, 1);
  return out.empty() ? "port" : out;
}

std::string Path(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / name).string();
}

// Runs the updater to its end (for --list-ports): its output, or empty.
std::string RunToEnd(const std::string& updater, const std::vector<std::string>& args, uint32_t boundMs) {
  ChildProcess child;
  std::string error, out;
  if (!child.Start(updater, args, error)) return "";
  const uint32_t start = GetTick();
  while (child.Poll().kind == ChildEnd::kRunning) {
    child.ReadOutput(out);
    if (GetTick() - start > boundMs) {
      child.Kill();
      break;
    }
    SleepMs(10);
  }
  while (child.Poll().kind == ChildEnd::kRunning) SleepMs(10);
  child.ReadOutput(out);
  return out;
}

struct ListedPort {
  std::string name, serial;
};

// `--list-ports`: name, VID:PID, serial number, product; tab-separated.
std::vector<ListedPort> ListPorts(const std::string& updater) {
  std::vector<ListedPort> ports;
  const std::string out = RunToEnd(updater, {"--list-ports"}, 30000);
  size_t from = 0;
  while (from < out.size()) {
    size_t end = out.find('\n', from);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(from, end - from);
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab1 = line.find('\t');
    if (tab1 == std::string::npos || tab1 == 0) continue;
    const size_t tab2 = line.find('\t', tab1 + 1);
    const size_t tab3 = tab2 == std::string::npos ? std::string::npos : line.find('\t', tab2 + 1);
    ListedPort p;
    p.name = line.substr(0, tab1);
    if (tab2 != std::string::npos)
      p.serial = line.substr(tab2 + 1, tab3 == std::string::npos ? std::string::npos : tab3 - tab2 - 1);
    if (p.serial == "-") p.serial.clear();
    ports.push_back(p);
  }
  return ports;
}

std::vector<std::string> UpdaterArgs(const Card& c, const std::string& out, const char* suffix,
                                     const std::vector<std::string>& command) {
  // Its standard input is the null device already; --no-wait says so on a terminal too.
  std::vector<std::string> args = {"--port",   c.port,
                                   "--report", Path(out, c.stem + suffix + ".json"),
                                   "--log",    Path(out, c.stem + suffix + ".log"),
                                   "--no-wait"};
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

double Seconds(uint32_t from, uint32_t to) { return static_cast<double>(to - from) / 1000.0; }

void Evaluate(Card& c, const std::string& out) {
  CardResult& r = c.result;
  r.port = c.port;
  r.record = c.stem + ".json";
  r.log = c.stem + ".log";
  r.serial = c.listedSerial;
  if (r.serial.empty() && c.port.compare(0, 7, "serial:") == 0) r.serial = c.port.substr(7);
  r.card = c.steps.CardName();
  if (c.phase == Card::kWaiting) {
    r.result = "not run";
    r.detail = c.startFailed ? c.startError : "stopped before it started";
    return;
  }
  r.seconds = Seconds(c.started, c.ended);
  const RecordView rec = ReadRunRecord(Path(out, r.record));
  if (!rec.serial.empty()) r.serial = rec.serial;
  if (!rec.card.empty()) r.card = rec.card;
  if (c.end.kind == ChildEnd::kExited) r.exitStatus = c.end.code;
  r.cpuSeconds = c.end.cpuSeconds;
  for (const RecordView::Component& comp : rec.components) {
    if (comp.result == "ok")
      r.written.push_back(comp.decision == "boot-rom" ? comp.name + " (boot ROM)" : comp.name);
  }

  if (c.interrupted) {
    r.result = "interrupted";
    r.failedStep = c.steps.WorkStep();
    return;
  }
  if (c.timedOut) {
    r.result = "stopped";
    r.failedStep = c.steps.WorkStep();
    char why[96];
    std::snprintf(why, sizeof why, "stopped after %.0f s, past the time limit", r.seconds);
    r.detail = why;
    return;
  }
  if (c.end.kind == ChildEnd::kSignalled) {
    r.result = "stopped";
    r.failedStep = c.steps.WorkStep();
    r.detail = "the updater ended by signal " + std::to_string(c.end.code);
    return;
  }
  if (c.end.code == 2) {
    r.result = "failed";
    r.failedStep = "usage";
    r.detail = "the updater refused its command line";
    return;
  }
  if (!rec.read) {
    r.result = "failed";
    r.failedStep = c.end.code == 0 ? "record" : c.steps.WorkStep();
    r.detail = "no run record";
    return;
  }
  if (c.end.code == 0) {
    r.result = r.written.empty() ? "up to date" : "updated";
    r.passed = true;
    return;
  }
  r.result = "failed";
  for (const RecordView::Component& comp : rec.components) {
    if (comp.result == "failed") {
      r.failedStep = comp.decision == "boot-rom" ? comp.name + " (boot ROM)" : comp.name;
      break;
    }
  }
  if (r.failedStep.empty()) r.failedStep = c.steps.WorkStep();
  r.detail = rec.lastFailure;
  // Line ends and the progress's carriage returns do not belong in a table cell.
  for (char& ch : r.detail)
    if (ch == '\r' || ch == '\n' || ch == '\t') ch = ' ';
  while (!r.detail.empty() && r.detail[0] == ' ') r.detail.erase(0, 1);
  while (!r.detail.empty() && r.detail.back() == ' ') r.detail.pop_back();
}

// INFO's version lines against the package's "Device Version".
void CheckVersions(Card& c, const Package& package) {
  const struct {
    const char* line;
    const char* component;
  } kLines[] = {{"Micro Version: ", "Micro"},
                {"Device1 Version: ", "device1"},
                {"Device5 Version: ", "device5"},
                {"FPGA Version: ", "FPGA"}};
  std::string mismatch;
  for (const PackageVersion& want : package.versions) {
    std::string got;
    bool seen = false;
    for (const auto& l : kLines) {
      if (want.component != l.component) continue;
      const size_t at = c.infoOutput.find(std::string("\n") + l.line);
      if (at == std::string::npos) break;
      const size_t from = at + 1 + std::char_traits<char>::length(l.line);
      got = c.infoOutput.substr(from, c.infoOutput.find_first_of("\r\n", from) - from);
      seen = true;
    }
    if (!seen) got = "no answer";
    if (!seen || !SameVersion(got, want.version)) {
      mismatch +=
          (mismatch.empty() ? "" : ", ") + want.component + " " + got + " (package " + want.version + ")";
    }
  }
  if (c.end.kind != ChildEnd::kExited || c.end.code != 0) {
    mismatch = "INFO failed" + (mismatch.empty() ? std::string() : ": " + mismatch);
  }
  if (!mismatch.empty()) {
    c.result.passed = false;
    c.result.result = "failed";
    c.result.failedStep = "check-after";
    c.result.detail = mismatch;
  }
}

class Display {
public:
  Display(bool terminal, uint32_t start) : terminal_(terminal), start_(start) {}

  void Show(std::vector<Card>& cards, bool force) {
    const uint32_t now = GetTick();
    if (terminal_) {
      bool changed = force || now - lastDraw_ >= kRedrawMs;
      for (Card& c : cards)
        if (Row(c, now) != c.shown) changed = true;
      if (!changed) return;
      lastDraw_ = now;
      std::string out;
      if (drawn_) out += "\x1b[" + std::to_string(cards.size()) + "A";
      for (Card& c : cards) {
        c.shown = Row(c, now);
        out += "\r\x1b[2K" + c.shown + "\n";
      }
      std::fputs(out.c_str(), stdout);
      drawn_ = true;
    } else {
      for (Card& c : cards) {
        const std::string step = Coarse(c);
        if (step == c.shown) continue;
        c.shown = step;
        std::printf("[%7.1f] %s %s %s\n", Seconds(start_, now), c.port.c_str(),
                    c.listedSerial.empty() ? "-" : c.listedSerial.c_str(), step.c_str());
      }
    }
    std::fflush(stdout);
  }

private:
  static std::string StepOf(const Card& c) {
    switch (c.phase) {
      case Card::kWaiting: return "waiting";
      case Card::kUpdating: return c.steps.Step();
      case Card::kChecking: return "check-after";
      case Card::kDone:
        return c.result.result + (c.result.failedStep.empty() ? "" : " (" + c.result.failedStep + ")");
    }
    return "";
  }
  // Without cursor moves a line per step, and per 10 % of a transfer.
  static std::string Coarse(const Card& c) {
    std::string s = StepOf(c);
    const size_t pct = s.rfind(" %");
    if (pct != std::string::npos && pct + 2 == s.size()) {
      const size_t sp = s.rfind(' ', pct - 1);
      const int p = std::atoi(s.c_str() + sp + 1);
      s = s.substr(0, sp + 1) + std::to_string(p / 10 * 10) + " %";
    }
    return s;
  }
  std::string Row(const Card& c, uint32_t now) const {
    char buf[256];
    const uint32_t end = c.phase == Card::kDone ? c.ended : now;
    const std::string elapsed = c.phase == Card::kWaiting ? "-" : ClockText(Seconds(c.started, end));
    std::snprintf(buf, sizeof buf, "%-14s %-18s %-28s %s", c.port.c_str(),
                  c.listedSerial.empty() ? "-" : c.listedSerial.c_str(), StepOf(c).c_str(), elapsed.c_str());
    return buf;
  }

  bool terminal_;
  uint32_t start_;
  uint32_t lastDraw_ = 0;
  bool drawn_ = false;
};

}  // namespace

int RunStation(const StationOptions& o) {
  const std::string updater = OwnFolder() + UpdaterFileName();
  const std::string out = o.out.empty() ? UtcNow("station-%Y%m%d-%H%M%S") : o.out;
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  if (ec || !std::filesystem::is_directory(out)) {
    std::fprintf(stderr, "updater-station: cannot make the folder %s\n", out.c_str());
    return 1;
  }
  CatchInterrupt();

  const std::vector<ListedPort> listed = ListPorts(updater);
  std::vector<Card> cards;
  if (o.all) {
    for (const ListedPort& p : listed) {
      Card c;
      c.port = p.name;
      cards.push_back(std::move(c));
    }
    if (cards.empty()) std::printf("No port with a CP210x bridge was found.\n");
  } else {
    for (const std::string& p : o.ports) {
      Card c;
      c.port = p;
      cards.push_back(std::move(c));
    }
  }
  for (Card& c : cards) {
    c.stem = FileStem(c.port);
    for (const ListedPort& p : listed)
      if (p.name == c.port) c.listedSerial = p.serial;
    if (c.listedSerial.empty() && c.port.compare(0, 7, "serial:") == 0) c.listedSerial = c.port.substr(7);
  }
  // Two ports that map to one file name get the place in the list appended.
  for (size_t i = 0; i < cards.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (cards[j].stem == cards[i].stem) cards[i].stem += "-" + std::to_string(i + 1);

  const Package package = ReadPackage();
  const double bound = o.timeLimit > 0 ? o.timeLimit : TimeBound(package);
  const uint32_t boundMs = static_cast<uint32_t>(bound * 1000);
  const size_t jobs = o.jobs > 0 ? static_cast<size_t>(o.jobs) : cards.size();

  StationSummary summary;
  summary.started = UtcNow("%Y-%m-%dT%H:%M:%SZ");
  summary.folder = std::filesystem::current_path(ec).string();
  summary.jobs = static_cast<int>(jobs);
  summary.checkAfter = o.checkAfter;
  const uint32_t start = GetTick();
  Display display(OutputIsTerminal(), start);
  std::printf("updater-station: %zu card(s), %zu at once, records and logs in %s, time limit %.0f s\n",
              cards.size(), jobs, out.c_str(), bound);

  bool stopping = false;
  for (;;) {
    if (InterruptAsked() && !stopping) {
      stopping = true;
      summary.interrupted = true;
      for (Card& c : cards) {
        if (c.phase != Card::kUpdating && c.phase != Card::kChecking) continue;
        c.interrupted = true;
        c.stopping = true;
        c.stopAsked = GetTick();
        c.child->AskToStop();
      }
    }
    size_t running = 0;
    for (const Card& c : cards) running += (c.phase == Card::kUpdating || c.phase == Card::kChecking) ? 1 : 0;
    for (Card& c : cards) {
      if (stopping || running >= jobs) break;
      if (c.phase != Card::kWaiting || c.startFailed) continue;
      // A record or log left by an earlier run in this folder must not pass for this one's.
      for (const char* ext : {".json", ".log", ".info.json", ".info.log"})
        std::filesystem::remove(Path(out, c.stem + ext), ec);
      c.child.reset(new ChildProcess);
      if (!c.child->Start(updater, UpdaterArgs(c, out, "", {}), c.startError)) {
        c.startFailed = true;
        continue;
      }
      c.phase = Card::kUpdating;
      c.started = c.phaseStarted = GetTick();
      ++running;
    }
    bool active = false;
    for (Card& c : cards) {
      if (c.phase != Card::kUpdating && c.phase != Card::kChecking) continue;
      std::string text;
      c.child->ReadOutput(text);
      if (c.phase == Card::kUpdating) c.steps.Feed(text);
      else c.infoOutput += text;
      const uint32_t now = GetTick();
      const ChildEnd end = c.child->Poll();
      if (end.kind == ChildEnd::kRunning) {
        active = true;
        const uint32_t limit = c.phase == Card::kUpdating ? boundMs : kInfoBoundMs;
        if (!c.stopping && now - c.phaseStarted > limit) {
          c.timedOut = true;
          c.stopping = true;
          c.stopAsked = now;
          c.child->AskToStop();
        } else if (c.stopping && now - c.stopAsked > kStopGraceMs) {
          c.child->Kill();
        }
        continue;
      }
      c.child->ReadOutput(text);
      if (c.phase == Card::kUpdating) {
        c.steps.Feed(text);
        c.end = end;
        c.ended = now;
        Evaluate(c, out);
        if (o.checkAfter && c.result.passed && !c.result.written.empty() && !stopping) {
          c.child.reset(new ChildProcess);
          std::string error;
          if (c.child->Start(updater, UpdaterArgs(c, out, ".info", {"INFO"}), error)) {
            c.phase = Card::kChecking;
            c.phaseStarted = now;
            active = true;
            continue;
          }
          c.result.passed = false;
          c.result.result = "failed";
          c.result.failedStep = "check-after";
          c.result.detail = error;
        }
      } else {
        c.infoOutput += text;
        c.end = end;
        if (c.timedOut || c.interrupted) c.end.kind = ChildEnd::kSignalled;
        c.result.cpuSeconds += end.cpuSeconds;
        CheckVersions(c, package);
        c.ended = now;
        c.result.seconds = Seconds(c.started, c.ended);
      }
      c.phase = Card::kDone;
    }
    bool waiting = false;
    for (const Card& c : cards) waiting = waiting || (c.phase == Card::kWaiting && !c.startFailed);
    display.Show(cards, false);
    if (!active && (!waiting || stopping)) break;
    SleepMs(kPollMs);
  }
  for (Card& c : cards)
    if (c.phase == Card::kWaiting) Evaluate(c, out);
  display.Show(cards, true);

  summary.seconds = Seconds(start, GetTick());
  bool allPassed = !cards.empty();
  for (Card& c : cards) {
    summary.cards.push_back(c.result);
    allPassed = allPassed && c.result.passed;
  }
  const std::string table = SummaryTable(summary);
  std::printf("\n%s", table.c_str());
  bool written = WriteSummaryJson(summary, Path(out, "summary.json"));
  {
    std::ofstream csv(Path(out, "summary.csv"), std::ios::binary | std::ios::trunc);
    csv << SummaryCsv(summary);
    csv.flush();
    written = written && static_cast<bool>(csv);
  }
  if (!written) std::fprintf(stderr, "updater-station: cannot write the summary in %s\n", out.c_str());
  std::printf("Summary: %s, %s\n", Path(out, "summary.json").c_str(), Path(out, "summary.csv").c_str());
  std::fflush(stdout);
  return allPassed && written ? 0 : 1;
}
