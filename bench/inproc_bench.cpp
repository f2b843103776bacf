// A whole update on the virtual clock: the simulated time of each stage beside the
// lower bound that the protocol allows, and a check that the card holds the files.
//   bench_inproc [--quick|--tiny] [--check] [--markdown]
//   bench_inproc [--quick] --write-package=DIR   the files, for runs over a real port
//   bench_inproc [--quick] --plan                 mandated waits and payload per stage (JSON)
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/entry.h"
#include "bench/bound.h"
#include "bench/package.h"
#include "cardsim/card.h"
#include "core/console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace {

struct Marker {
  const char* stage;
  const char* text;  // the stage ends when this is printed; null: at the end of the run
};

struct Mark {
  cardsim::Micros at = 0;
  cardsim::LinkCounts link;
};

// Keeps what is printed and notes the virtual time and the card's byte counts
// when each marker shows up, in order.
class MarkingConsole : public ConsoleSink {
public:
  MarkingConsole(SimWorld& world, std::vector<Marker> markers) : world_(world), markers_(std::move(markers)) {
    previous_ = SetConsoleSink(this);
  }
  ~MarkingConsole() override { SetConsoleSink(previous_); }

  void Out(const char* text, size_t n) override {
    out.append(text, n);
    while (next_ < markers_.size() && markers_[next_].text) {
      // Only the new text and a marker's length before it can hold the next marker.
      const size_t len = std::strlen(markers_[next_].text);
      const size_t tail = out.size() > n + len ? out.size() - n - len : 0;
      const size_t at = out.find(markers_[next_].text, from_ > tail ? from_ : tail);
      if (at == std::string::npos) break;
      from_ = at + std::strlen(markers_[next_].text);
      Note();
    }
  }
  void Err(const char* text, size_t n) override { err.append(text, n); }
  void Flush() override {}
  int Key() override { return -1; }

  void Finish() {
    while (next_ < markers_.size()) Note();
  }
  bool AllSeen() const {
    size_t texts = 0;
    for (const Marker& m : markers_) texts += m.text != nullptr;
    return seen_ == texts;
  }

  std::string out, err;
  std::vector<Mark> marks;

private:
  void Note() {
    Mark m;
    m.at = world_.Clock().NowUs();
    m.link = world_.Card().State().link;
    marks.push_back(m);
    if (markers_[next_].text) ++seen_;
    ++next_;
  }

  SimWorld& world_;
  std::vector<Marker> markers_;
  size_t next_ = 0;
  size_t from_ = 0;
  size_t seen_ = 0;
  ConsoleSink* previous_ = nullptr;
};

struct Row {
  std::string stage;
  double simMs = 0;
  Bound bound;
  uint64_t hostBytes = 0;  // counted by the card
};

bool SameBytes(const std::vector<uint8_t>& want, const std::vector<uint8_t>& have, size_t at, size_t n) {
  if (have.size() < at + n || want.size() < n) return false;
  return std::equal(want.begin(), want.begin() + static_cast<long>(n), have.begin() + static_cast<long>(at));
}

// The card holds every file byte for byte.
std::vector<std::string> Mismatches(const Package& p, const cardsim::CardState& s) {
  std::vector<std::string> bad;
  const auto& flash = s.bootrom.flash;
  const std::vector<uint8_t> first(p.microData.begin(), p.microData.begin() + 1024);
  const std::vector<uint8_t> rest(p.microData.begin() + 1024, p.microData.end());
  if (!SameBytes(first, flash, 0, 1024) || !SameBytes(rest, flash, 0x800, rest.size()))
    bad.push_back("Micro");
  if (s.vxp.flash1.size() < p.device1.size() || !SameBytes(p.device1, s.vxp.flash1, 0, p.device1.size()))
    bad.push_back("device1");
  if (s.vxp.flash5.size() < p.device5.size() || !SameBytes(p.device5, s.vxp.flash5, 0, p.device5.size()))
    bad.push_back("device5");
  if (s.fpga.bitstream != p.fpga) bad.push_back("FPGA");
  if (s.edid.edid != p.edid) bad.push_back("EDID");
  return bad;
}

struct Scenario {
  const char* name;
  bool blank;
};

struct Outcome {
  std::vector<Row> rows;
  std::vector<std::string> bad;
  int exitStatus = -1;
  bool markersSeen = false;
  double hostUs = 0;
};

Outcome RunScenario(const Scenario& sc, const PackageSizes& sizes) {
  const Package p = MakePackage(sizes);
  WorkDir dir;
  WritePackage(p, dir.Path());
  cardsim::CardConfig config;
  config.start = sc.blank ? cardsim::MicroStart::Blank : cardsim::MicroStart::Firmware;
  SimWorld world(config);

  static const Marker kBlank[] = {{"start-up", "\nFlash is not programmed (BOOT MODE)."},
                                  {"Micro", "\nThe firmware was just updated.\n"},
                                  {"start-up", "\nLooking for EDID update file."}};
  static const Marker kRunning[] = {{"start-up", "\nLooking for EDID update file."},
                                    {"Micro", "\nTotal Time : "}};
  static const Marker kRest[] = {{"device1", "\nTotal Time : "},
                                 {"device5", "\nTotal Time : "},
                                 {"FPGA", "\nSuccess"},
                                 {"EDID", "\nTotal Time : "},
                                 {"closing", nullptr}};
  std::vector<Marker> markers;
  if (sc.blank) {
    for (const Marker& m : kBlank) markers.push_back(m);
  } else {
    for (const Marker& m : kRunning) markers.push_back(m);
  }
  for (const Marker& m : kRest) markers.push_back(m);

  MarkingConsole console(world, markers);
  Outcome o;
  {
    const char* argv[] = {"Updater.exe"};
    Program program;
    o.exitStatus = RunEntry(program, 1, argv);
  }
  console.Finish();
  o.markersSeen = console.AllSeen();

  CardTiming timing;
  timing.latencyUs = static_cast<double>(config.wire.answerLatency);
  timing.eraseMs = static_cast<double>(config.bootrom.eraseMs);

  Mark prev;
  for (size_t i = 0; i < console.marks.size(); ++i) {
    const Mark& m = console.marks[i];
    const std::string stage = markers[i].stage;
    const uint64_t cardBytes = m.link.cardBytes - prev.link.cardBytes;
    Bound b;
    if (stage == "start-up") {
      b = i == 0 ? StartUpProbeBound(sc.blank) : IdentifyBound();
      if (!sc.blank) {
        const Bound id = IdentifyBound();
        b.waitMs += id.waitMs;
        b.wireUs += id.wireUs;
        b.latencyUs += id.latencyUs;
        b.hostBytes += id.hostBytes;
        b.exchanges += id.exchanges;
      }
    } else if (stage == "Micro") {
      b = MicroBound(p, !sc.blank, timing);
    } else if (stage == "device1") {
      b = DeviceBound(p, 1, cardBytes, timing);
    } else if (stage == "device5") {
      b = DeviceBound(p, 5, cardBytes, timing);
    } else if (stage == "FPGA") {
      b = FpgaBound(p, config.fpga.blockSize, timing);
    } else if (stage == "EDID") {
      b = EdidBound(p, timing);
    } else {
      b = ClosingBound();
    }
    Row r;
    r.stage = stage;
    r.simMs = static_cast<double>(m.at - prev.at) / 1000.0;
    r.bound = b;
    r.hostBytes = m.link.hostBytes - prev.link.hostBytes;
    // A stage split in two (start-up) is shown as one.
    bool merged = false;
    for (Row& old : o.rows) {
      if (old.stage == stage) {
        old.simMs += r.simMs;
        old.bound.waitMs += b.waitMs;
        old.bound.wireUs += b.wireUs;
        old.bound.latencyUs += b.latencyUs;
        old.bound.hostBytes += b.hostBytes;
        old.hostBytes += r.hostBytes;
        merged = true;
      }
    }
    if (!merged) o.rows.push_back(r);
    prev = m;
  }
  o.bad = Mismatches(p, world.Card().State());
  return o;
}

void Print(const char* name, const Outcome& o, bool markdown) {
  double sim = 0, bound = 0;
  if (markdown) {
    std::printf(
        "\n%s\n\n| Stage | Simulated s | Bound s | Ratio | Host bytes (card / rule) "
        "|\n|---|---:|---:|---:|---:|\n",
        name);
  } else {
    std::printf("\n%s\n%-9s %12s %12s %8s %22s\n", name, "stage", "simulated s", "bound s", "ratio",
                "host bytes card/rule");
  }
  for (const Row& r : o.rows) {
    sim += r.simMs;
    bound += r.bound.TotalMs();
    const double ratio = r.bound.TotalMs() > 0 ? r.simMs / r.bound.TotalMs() : 0;
    if (markdown) {
      std::printf("| %s | %.3f | %.3f | %.4f | %llu / %llu |\n", r.stage.c_str(), r.simMs / 1000,
                  r.bound.TotalMs() / 1000, ratio, static_cast<unsigned long long>(r.hostBytes),
                  static_cast<unsigned long long>(r.bound.hostBytes));
    } else {
      std::printf("%-9s %12.3f %12.3f %8.4f %11llu/%-10llu\n", r.stage.c_str(), r.simMs / 1000,
                  r.bound.TotalMs() / 1000, ratio, static_cast<unsigned long long>(r.hostBytes),
                  static_cast<unsigned long long>(r.bound.hostBytes));
    }
  }
  const double ratio = bound > 0 ? sim / bound : 0;
  if (markdown) {
    std::printf("| **whole run** | **%.3f** | **%.3f** | **%.4f** | |\n", sim / 1000, bound / 1000, ratio);
  } else {
    std::printf("%-9s %12.3f %12.3f %8.4f\n", "run", sim / 1000, bound / 1000, ratio);
  }
  std::printf("%sexit status %d; card holds every file byte for byte: %s\n", markdown ? "\n" : "",
              o.exitStatus, o.bad.empty() ? "yes" : "NO");
  for (const auto& b : o.bad) std::printf("  mismatch: %s\n", b.c_str());
}

// Per stage of a blank card's run: what the protocol makes the host wait, and the
// payload that crosses the link.
void PrintPlan(const Package& p) {
  CardTiming zero;
  zero.latencyUs = 0;
  const Bound micro = MicroBound(p, false, zero);
  const Bound d1 = DeviceBound(p, 1, 0, zero);
  const Bound d5 = DeviceBound(p, 5, 0, zero);
  const Bound fpga = FpgaBound(p, 1000, zero);
  const Bound edid = EdidBound(p, zero);
  std::printf("{\"Micro\": {\"wait_ms\": %.1f, \"payload\": %zu},\n", micro.waitMs, p.microData.size());
  std::printf(" \"device1\": {\"wait_ms\": %.1f, \"payload\": %zu},\n", d1.waitMs, p.device1.size());
  std::printf(" \"device5\": {\"wait_ms\": %.1f, \"payload\": %zu},\n", d5.waitMs, p.device5.size());
  std::printf(" \"FPGA\": {\"wait_ms\": %.1f, \"payload\": %zu},\n", fpga.waitMs, p.fpga.size());
  std::printf(" \"EDID\": {\"wait_ms\": %.1f, \"payload\": %zu}}\n", edid.waitMs, p.edid.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false, tiny = false, check = false, markdown = false, plan = false;
  std::string packageDir;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) quick = true;
    else if (!std::strcmp(argv[i], "--tiny")) tiny = true;
    else if (!std::strcmp(argv[i], "--check")) check = true;
    else if (!std::strcmp(argv[i], "--markdown")) markdown = true;
    else if (!std::strcmp(argv[i], "--plan")) plan = true;
    else if (!std::strncmp(argv[i], "--write-package=", 16)) packageDir = argv[i] + 16;
    else {
      std::fprintf(
          stderr,
          "usage: bench_inproc [--quick|--tiny] [--check] [--markdown] [--plan] [--write-package=DIR]\n");
      return 2;
    }
  }
  PackageSizes sizes;
  if (quick) {
    sizes.micro = 1024 + 16384;
    sizes.kernel = 1000;
    sizes.device = 64 * 1024;
    sizes.fpga = 50000;
  }
  if (tiny) {
    sizes.micro = 1024 + 1024;
    sizes.kernel = 200;
    sizes.device = 4096;
    sizes.fpga = 5000;
  }
  if (!packageDir.empty() || plan) {
    const Package p = MakePackage(sizes);
    if (!packageDir.empty()) WritePackage(p, packageDir);
    if (plan) PrintPlan(p);
    return 0;
  }
  const Scenario scenarios[] = {{"Blank card: Micro programmed at start-up", true},
                                {"Running card: every component forced", false}};
  bool ok = true;
  for (const Scenario& sc : scenarios) {
    const Outcome o = RunScenario(sc, sizes);
    Print(sc.name, o, markdown);
    double sim = 0, bound = 0;
    for (const Row& r : o.rows) {
      sim += r.simMs;
      bound += r.bound.TotalMs();
    }
    if (o.exitStatus != 0 || !o.bad.empty() || !o.markersSeen) ok = false;
    if (check && (bound <= 0 || sim / bound > 1.01 || sim < bound * 0.999)) ok = false;
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
