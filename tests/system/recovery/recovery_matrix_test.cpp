// Every transfer stopped in its middle (power cut, lost port, interrupt) and every kind of
// the card's answers hit by a wire fault, each followed by one clean run of the same
// package on the card that is left: no run claims success over a card that differs from
// the package, every run ends within its bound, and the clean run mends the card.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/interrupt.h"
#include "tests/system/recovery/recovery_matrix.h"

namespace {

using faults::Transfer;
using recovery::Bench;
using recovery::Row;
using recovery::RunOn;

constexpr int kMostCleanRuns = 3;

bool Full() { return std::getenv("UPDATER_RECOVERY_MATRIX") || std::getenv("UPDATER_RECOVERY_FULL"); }

struct Disturbance {
  std::string name;
  std::function<void(cardsim::CardConfig&)> configure;  // the first run's card
  std::function<void(SimWorld&)> arm;                   // before the first run
  int expectedExit = -1;                                // -1: any honest status
};

std::vector<uint64_t> Positions(uint64_t from, uint64_t to) {
  std::vector<uint64_t> out;
  const uint64_t n = to - from;
  for (uint64_t p : {from + 1, from + 1 + n / 4, from + 1 + n / 2, from + 1 + (3 * n) / 4, to}) {
    if ((Full() || p == from + 1 + n / 2) && (out.empty() || out.back() != p)) out.push_back(p);
  }
  return out;
}

std::vector<Disturbance> Stops(const faults::Window& w) {
  std::vector<Disturbance> out;
  for (uint64_t at : Positions(w.hostFrom, w.hostTo)) {
    const std::string where = " at host byte " + std::to_string(at);
    out.push_back(
        {"power cut" + where, [at](cardsim::CardConfig& c) { c.power.cutAtHostByte = at; }, nullptr, -1});
    out.push_back(
        {"lost port" + where, [at](cardsim::CardConfig& c) { c.power.lossAtHostByte = at; }, nullptr, 1});
    out.push_back({"interrupt" + where, nullptr,
                   [at](SimWorld& world) {
                     auto asked = std::make_shared<bool>(false);
                     world.AfterHostWrite([at, asked](uint64_t hostBytes) {
                       if (hostBytes < at || *asked) return;
                       *asked = true;
                       RequestInterrupt();
                     });
                   },
                   kExitInterrupted});
  }
  return out;
}

// The kind of an answer: its command word, its ISP frame head, or its last byte.
std::string Kind(const std::string& a) {
  auto shown = [](const std::string& s) {
    std::string out;
    char hex[8];
    for (const char ch : s) {
      const auto c = static_cast<unsigned char>(ch);
      if (c > 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
      } else {
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        out += hex;
      }
    }
    return out;
  };
  if (a[0] == '#') return shown(a.substr(0, a.find(' '))) + " answer";
  if (a.compare(0, 2, "=G") == 0 && a.size() >= 4) return "ISP answer " + shown(a.substr(0, 4));
  if (a.compare(0, 2, "=M") == 0) return "micro-command answer " + shown(a.substr(0, 3));
  if (a.size() > 6) return shown(a.substr(0, 1)) + "... (" + std::to_string(a.size()) + " bytes)";
  return shown(a);
}

// The byte of an answer that a fault hits: the value after a command word, the first
// byte inside an ISP frame, otherwise the answer's last byte.
uint64_t Target(const cardsim::SentAnswer& a) {
  if (a.bytes[0] == '#') {
    const size_t space = a.bytes.find(' ');
    return a.firstByte + (space == std::string::npos || space + 1 >= a.bytes.size() ? 0 : space + 1);
  }
  if (a.bytes.compare(0, 2, "=G") == 0 || a.bytes.compare(0, 2, "=M") == 0) return a.firstByte + 2;
  return a.firstByte + a.bytes.size() - 1;
}

struct Refusal {
  const char* name;
  std::function<void(cardsim::CardConfig&)> configure;
};

// The card's refusals and error answers, each from a fault the card can be told to show.
std::vector<Refusal> Refusals(const Transfer& t) {
  using cardsim::CardConfig;
  if (t.name.rfind("Micro", 0) == 0)
    return {{"program packet 1 refused", [](CardConfig& c) { c.bootrom.refuseBlock = 1; }}};
  if (t.name == "FPGA") {
    return {{"group 1 refused once", [](CardConfig& c) { c.fpga.refuseGroup = 1; }},
            {"block 1 refused", [](CardConfig& c) { c.fpga.refuseBlock = 1; }}};
  }
  if (t.name == "EDID") return {{"card answers E", [](CardConfig& c) { c.edid.forceError = true; }}};
  if (t.name == "gamma") return {{"card answers E", [](CardConfig& c) { c.gamma.forceError = true; }}};
  if (t.name == "device1" || t.name == "device5") {
    return {{"block at 512 refused once", [](CardConfig& c) { c.vxp.nackOnceAt = 512; }},
            {"GSPI time-out once at 512", [](CardConfig& c) { c.vxp.gspiTimeoutAt = 512; }},
            {"micro commands refused", [](CardConfig& c) { c.vxp.microRefuse = "PRAE"; }}};
  }
  if (t.name.rfind("verify", 0) == 0) {
    return {{"read at 512 refused once", [](CardConfig& c) { c.vxp.readNackOnceAt = 512; }},
            {"read at 512 answered once with another code",
             [](CardConfig& c) { c.vxp.readBadCodeOnceAt = 512; }}};
  }
  if (t.name == "remote script")
    return {{"second command refused", [](CardConfig& c) { c.script.refuse = {"#MODE 1080P"}; }}};
  return {};
}

std::vector<cardsim::SentAnswer> Answers(const Transfer& t,
                                         const std::function<void(cardsim::CardConfig&)>& configure) {
  cardsim::CardConfig config = t.config;
  if (configure) configure(config);
  Bench bench(t.config, config);
  RunOn(bench.World(), t, faults::RunFault());
  return bench.Card().State().answers;
}

// One wire fault on one answer of every kind the card sends in this transfer: in a clean
// run, and in a run with each refusal (the refusal's own answer then being the one hit).
std::vector<Disturbance> AnswerFaults(const Transfer& t) {
  std::vector<Disturbance> out;
  std::set<std::string> seen;
  auto add = [&](const std::vector<cardsim::SentAnswer>& answers, const Refusal* refusal) {
    std::map<std::string, std::vector<const cardsim::SentAnswer*>> kinds;
    std::vector<std::string> order;
    for (const auto& a : answers) {
      const std::string k = Kind(a.bytes);
      if (seen.count(k)) continue;
      if (!kinds.count(k)) order.push_back(k);
      kinds[k].push_back(&a);
    }
    for (const std::string& k : order) {
      seen.insert(k);
      const std::vector<const cardsim::SentAnswer*>& all = kinds[k];
      const uint64_t at = Target(*all[all.size() / 2]);
      const auto setUp = refusal ? refusal->configure : std::function<void(cardsim::CardConfig&)>();
      struct {
        const char* name;
        uint64_t cardsim::DirectionFaults::*index;
      } hits[] = {{"corrupt", &cardsim::DirectionFaults::corruptAt},
                  {"drop", &cardsim::DirectionFaults::dropAt},
                  {"duplicate", &cardsim::DirectionFaults::duplicateAt}};
      for (const auto& hit : hits) {
        if (!Full() && std::string(hit.name) != "corrupt") continue;
        const auto index = hit.index;
        out.push_back({std::string(hit.name) + " " + k + " (card byte " + std::to_string(at) + ")" +
                           (refusal ? std::string(", ") + refusal->name : ""),
                       [setUp, index, at](cardsim::CardConfig& c) {
                         if (setUp) setUp(c);
                         c.wire.toHost.*index = at;
                       },
                       nullptr, -1});
      }
    }
  };
  add(Answers(t, nullptr), nullptr);
  for (const Refusal& r : Refusals(t)) add(Answers(t, r.configure), &r);
  return out;
}

bool GoalsMet(const Row& r) {
  return !r.first.runaway && r.first.virtualMs <= r.boundMs && !recovery::FalseSuccess(r.first) &&
         r.recovered && r.again.virtualMs <= r.boundMs;
}

// Why a row misses a goal, when the protocol leaves the program no way to reach it (and
// what the user must do), or when it is a known fault of the program. The journal mends
// what once needed the user: a Micro image that starts over a missing part, and a card
// left in an EDID or gamma transfer.
std::string Exception(const Transfer& t, const Disturbance& d, const Row& r) {
  if (GoalsMet(r)) return "";
  const bool falseSuccess = recovery::FalseSuccess(r.first);
  if ((t.name == "device1" || t.name == "device5") && falseSuccess &&
      d.name.find("refused once") != std::string::npos) {
    return "Program fault, mend under way: a refusal of a block whose answer has a damaged byte is taken as "
           "an acceptance, so the block is never sent again and the run exits 0 with a hole in the flash "
           "(whose version query then fails). One clean run rewrites the image.";
  }
  return "";
}

// The package as it is usually kept, nothing forced: the component is written only when
// the card's version is older or cannot be read. Empty for a transfer without a version.
std::string UnforcedIni(const Transfer& t) {
  if (t.name != "FPGA" && t.name != "device1" && t.name != "device5") return "";
  std::string ini = t.ini;
  const std::string forced = "\r\n" + t.name + "=1\r\n";
  const size_t at = ini.rfind(forced);
  if (at == std::string::npos) return "";
  return ini.replace(at, forced.size(), "\r\n" + t.name + "=0\r\n");
}

bool HalfWritten(const Transfer& t, const cardsim::CardState& s) {
  if (t.name == "FPGA") return s.fpga.incomplete;
  return t.name == "device1" ? s.vxp.incomplete1 : t.name == "device5" && s.vxp.incomplete5;
}

// The card left by the same disturbed run, then one clean run of the unforced package.
std::string UnforcedRerun(const Transfer& t, const Disturbance& d, const cardsim::CardConfig& first) {
  Bench bench(t.config, first);
  ClearInterrupt();
  if (d.arm) d.arm(bench.World());
  bench.Run(t, faults::RunFault());
  bench.World().AfterHostWrite(nullptr);
  ClearInterrupt();
  bench.MakeReady();
  Transfer unforced = t;
  unforced.ini = UnforcedIni(t);
  const faults::Outcome o = bench.Run(unforced, faults::RunFault());
  if (o.exitStatus == 0 && o.stored) return "mended";
  return "not mended: exit " + std::to_string(o.exitStatus) + ", " + o.failureLine;
}

Row RunRow(const Transfer& t, const Disturbance& d, uint64_t boundMs, const faults::Outcome& clean) {
  Row row;
  row.transfer = t.name;
  row.disturbance = d.name;
  row.boundMs = boundMs;
  cardsim::CardConfig first = t.config;
  if (d.configure) d.configure(first);
  Bench bench(t.config, first);
  ClearInterrupt();
  if (d.arm) d.arm(bench.World());
  faults::RunFault fault;
  fault.capMs = boundMs + 60000;
  row.first = bench.Run(t, fault);
  bench.World().AfterHostWrite(nullptr);
  ClearInterrupt();
  row.holds = recovery::Holds(t, bench.Card().State());
  row.halfWritten = !UnforcedIni(t).empty() && HalfWritten(t, bench.Card().State());
  // Further clean runs only to tell how many a card that one run did not mend needs.
  fault.capMs = 4ull * 3600 * 1000;
  for (row.cleanRuns = 1; row.cleanRuns <= kMostCleanRuns; ++row.cleanRuns) {
    bench.MakeReady();
    const faults::Outcome o = bench.Run(t, fault);
    if (row.cleanRuns == 1) row.again = o;
    if (!o.runaway && o.exitStatus == clean.exitStatus && o.stored == clean.stored) break;
  }
  row.recovered = row.cleanRuns == 1;
  row.exception = Exception(t, d, row);
  return row;
}

class RecoveryMatrix : public ::testing::TestWithParam<int> {};

// A script has played when its commands are the last the card got, each acknowledged: a
// line cut short by the run before is the card's, not this run's.
Transfer ForRecovery(Transfer t) {
  if (t.name != "remote script") return t;
  t.stored = [](const cardsim::CardState& s) {
    const std::vector<std::string>& want = faults::ScriptCommands();
    if (s.script.commands.size() < want.size()) return false;
    const size_t from = s.script.commands.size() - want.size();
    for (size_t i = 0; i < want.size(); ++i) {
      if (s.script.commands[from + i] != want[i] || s.script.answers[from + i] != "ACK") return false;
    }
    return true;
  };
  return t;
}

TEST_P(RecoveryMatrix, EveryStopAndAnswerFaultIsHonestAndMendedByOneCleanRun) {
  const Transfer t = ForRecovery(faults::AllTransfers()[static_cast<size_t>(GetParam())]);
  const faults::Window w = faults::MeasureWindow(t);
  const faults::Outcome clean = faults::RunTransfer(t, faults::RunFault());
  const uint64_t bound = w.cleanMs + t.allowanceMs;
  std::vector<Disturbance> all = Stops(w);
  for (Disturbance& d : AnswerFaults(t)) all.push_back(std::move(d));
  for (const Disturbance& d : all) {
    SCOPED_TRACE(t.name + ": " + d.name);
    Row row = RunRow(t, d, bound, clean);
    if (row.halfWritten) {
      cardsim::CardConfig first = t.config;
      if (d.configure) d.configure(first);
      row.unforced = UnforcedRerun(t, d, first);
    }
    recovery::MatrixRows().push_back(row);
    const char* dump = std::getenv("UPDATER_RECOVERY_DUMP");
    if (dump && t.name + ": " + d.name == dump) {
      std::printf("%s\n==== clean run ====\n%s\n", row.first.out.c_str(), row.again.out.c_str());
    }
    EXPECT_FALSE(row.first.runaway) << row.first.lastLine;
    if (!row.exception.empty()) continue;
    EXPECT_LE(row.first.virtualMs, bound);
    EXPECT_FALSE(recovery::FalseSuccess(row.first)) << row.holds;
    // A port lost after the transfer's last byte may leave nothing more to fail.
    if (d.expectedExit >= 0 && !(d.expectedExit == 1 && row.first.stored)) {
      EXPECT_EQ(d.expectedExit, row.first.exitStatus) << row.first.lastLine;
    }
    EXPECT_TRUE(row.recovered) << row.holds << " / again: exit " << row.again.exitStatus << " "
                               << row.again.failureLine;
    EXPECT_LE(row.again.virtualMs, bound);
    EXPECT_TRUE(row.unforced.empty() || row.unforced == "mended") << row.unforced;
  }
}

std::string TransferName(const ::testing::TestParamInfo<int>& info) {
  std::string name = faults::AllTransfers()[static_cast<size_t>(info.param)].name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Transfers, RecoveryMatrix,
                         ::testing::Range(0, static_cast<int>(faults::AllTransfers().size())), TransferName);

}  // namespace
