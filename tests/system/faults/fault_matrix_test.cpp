// Every transfer of a whole run against wire faults and refusals of the card: the run
// ends in time, and its exit status and console never claim what the card does not hold.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/system/faults/transfers.h"

namespace {

using faults::Outcome;
using faults::RunFault;
using faults::Transfer;
using faults::Window;

// One fault to inject, with the flags that choose how its run is judged. CasesFor builds the list
// from byte positions measured on clean runs, and the test body sends each case through
// RunTransfer. A non-empty limit skips the checks on storage and claims, repaired demands exit 0
// with the data stored, and silence adds the check against kSilentCardEndMs. Each run leaves a
// Row, and MatrixReport turns the rows into the table once all tests have ended.
struct FaultCase {
  std::string name;
  RunFault fault;
  bool repaired = false;  // the protocol detects and repairs it: exit 0 and stored equal
  std::string limit;      // why the protocol cannot tell this fault (then only the time is checked)
  bool silence = false;   // the card falls silent: the run ends soon after its last byte
};

// A card that falls silent is let go this soon after its last byte, the closing reset included.
constexpr uint64_t kSilentCardEndMs = 30000;

// Holds copies of what the report needs, because the transfer and its cases are gone by the time
// the table is written.
struct Row {
  std::string transfer, fault;
  Outcome outcome;
  // The clean run's time plus the transfer's allowance; the report subtracts the allowance again
  // to get the clean time.
  uint64_t boundMs;
  std::string limit;
  bool silence;
};

// With lastHeardMs at 0 this would be the length of the whole run, so callers first check that the
// card was heard at all.
uint64_t AfterLastByteMs(const Outcome& o) { return o.virtualMs - o.lastHeardMs; }

// Shared by the tests, which append in run order, and the report, which reads at the end. The
// static lives inside the function so that it exists at first use, whatever the order of
// initialisation.
std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}

// First, quarter, middle, three-quarter and last byte of a range. Positions(10, 30) has n = 20 and
// gives 11, 16, 21, 26, 30.
std::vector<uint64_t> Positions(uint64_t from, uint64_t to) {
  // Byte indexes are counted from 1: the transfer's bytes are from+1 .. to.
  std::vector<uint64_t> out;
  // A direction that carried no bytes yields no cases; the test allows this for the card's side.
  // The return also keeps the unsigned subtraction below from wrapping.
  if (to <= from) return out;
  const uint64_t n = to - from;
  for (uint64_t p : {from + 1, from + 1 + n / 4, from + 1 + n / 2, from + 1 + (3 * n) / 4, to}) {
    // The five values never decrease, so comparing with the last one is enough to remove
    // duplicates. Positions(10, 12) computes 11, 11, 12, 12, 12 and keeps 11, 12.
    if (out.empty() || out.back() != p) out.push_back(p);
  }
  return out;
}

using DirectionPick = cardsim::DirectionFaults cardsim::WireConfig::*;
using IndexPick = uint64_t cardsim::DirectionFaults::*;

// Faults no exchange of the protocol can reveal to the program.
std::string KnownLimit(const Transfer& t, bool toCard, bool lastHostByte) {
  // Matched by the transfer's name, so a renamed transfer loses its limit and its cases get the
  // full checks. Faults on the card's answers stay fully checked.
  if (t.name == "remote script" && toCard) {
    return "script commands carry no checksum and the card acknowledges any command";
  }
  if (t.name == "FPGA" && toCard && lastHostByte) {
    return "the CR that closes the last block is never answered";
  }
  return "";
}

// Up to 30 byte faults (two directions, three kinds, five positions) and up to five silences, each
// a case of its own so that a run meets a single fault.
void AddByteFaults(std::vector<FaultCase>& cases, const Transfer& t, const Window& w) {
  struct Kind {
    const char* name;
    IndexPick index;
  } kinds[] = {{"drop", &cardsim::DirectionFaults::dropAt},
               {"corrupt", &cardsim::DirectionFaults::corruptAt},
               {"duplicate", &cardsim::DirectionFaults::duplicateAt}};
  struct Direction {
    const char* name;
    DirectionPick pick;
    uint64_t from, to;
  } directions[] = {{"host->card", &cardsim::WireConfig::toCard, w.hostFrom, w.hostTo},
                    {"card->host", &cardsim::WireConfig::toHost, w.cardFrom, w.cardTo}};
  for (const auto& d : directions) {
    for (const auto& k : kinds) {
      for (uint64_t at : Positions(d.from, d.to)) {
        FaultCase c;
        c.name = std::string(k.name) + " " + d.name + " byte " + std::to_string(at);
        // The lambda outlives these loops, so it captures copies of the two member pointers rather
        // than references to d and k.
        const DirectionPick pick = d.pick;
        const IndexPick index = k.index;
        c.fault.configure = [pick, index, at](cardsim::CardConfig& config) {
          (config.wire.*pick).*index = at;
        };
        // The last-byte test compares with the host's range even for card bytes; that does no
        // harm, since KnownLimit ignores it unless the fault is toward the card.
        c.limit = KnownLimit(t, d.pick == &cardsim::WireConfig::toCard, at == w.hostTo);
        cases.push_back(c);
      }
    }
  }
  // The card falls silent before its first byte of the transfer, then after each of the
  // positions but the last.
  std::vector<uint64_t> silences = {w.cardFrom};
  for (uint64_t at : Positions(w.cardFrom, w.cardTo)) {
    // Silence after the final byte would take nothing away from the transfer, so that position is
    // left out. A card window of 10 to 30 gives silences after 10, 11, 16, 21 and 26.
    if (at < w.cardTo && at != silences.back()) silences.push_back(at);
  }
  for (uint64_t after : silences) {
    FaultCase c;
    c.name = "card silent after byte " + std::to_string(after);
    c.fault.configure = [after](cardsim::CardConfig& config) { config.wire.silentAfter = after; };
    c.silence = true;
    cases.push_back(c);
  }
}

// With repaired left false the run may end either way, as long as its exit status and console
// agree with what the card holds.
FaultCase Configured(const std::string& name, std::function<void(cardsim::CardConfig&)> configure,
                     bool repaired = false) {
  FaultCase c;
  c.name = name;
  c.fault.configure = std::move(configure);
  c.repaired = repaired;
  return c;
}

// The refusals and misbehaviours each protocol's card can be told to show.
std::vector<FaultCase> ProtocolFaults(const Transfer& t) {
  using cardsim::CardConfig;
  std::vector<FaultCase> out;
  // A prefix test, so both Micro transfers get these cases. A transfer whose name matches no
  // branch gets an empty list and runs with the byte, silence and lateness faults alone.
  if (t.name.rfind("Micro", 0) == 0) {
    out.push_back(Configured("program packet 1 refused", [](CardConfig& c) { c.bootrom.refuseBlock = 1; }));
    out.push_back(Configured("erase fails", [](CardConfig& c) { c.bootrom.eraseFails = true; }));
    out.push_back(
        Configured("micro kernel byte 2 echoed wrongly", [](CardConfig& c) { c.bootrom.echoErrorAt = 2; }));
    out.push_back(Configured("program packets never acknowledged",
                             [](CardConfig& c) { c.bootrom.mute = cardsim::BootStep::Block; }));
    out.push_back(Configured("write kernel status never sent",
                             [](CardConfig& c) { c.bootrom.mute = cardsim::BootStep::WriterStatus; }));
  } else if (t.name == "FPGA") {
    out.push_back(Configured(
        "group 1 refused once", [](CardConfig& c) { c.fpga.refuseGroup = 1; }, true));
    out.push_back(Configured(
        "group 40 refused three times",
        [](CardConfig& c) {
          c.fpga.refuseGroup = 40;
          c.fpga.refuseGroupTimes = 3;
        },
        true));
    // A count far beyond any sensible retry limit stands in for a refusal without end, so no
    // repair is expected here, unlike the two cases above.
    out.push_back(Configured("group 2 refused for ever", [](CardConfig& c) {
      c.fpga.refuseGroup = 2;
      c.fpga.refuseGroupTimes = 1000000;
    }));
    out.push_back(Configured("block 1 refused", [](CardConfig& c) { c.fpga.refuseBlock = 1; }));
    out.push_back(
        Configured("no verdict after 10 checksums", [](CardConfig& c) { c.fpga.silentAfterGroups = 10; }));
    out.push_back(Configured("no block-size answer", [](CardConfig& c) { c.fpga.silent = true; }));
    out.push_back(Configured("block-size answer garbled", [](CardConfig& c) { c.fpga.answer = "A1x0S"; }));
    out.push_back(Configured("block closed by another byte", [](CardConfig& c) { c.fpga.blockEnd = 'B'; }));
  } else if (t.name == "EDID") {
    out.push_back(Configured("card answers E", [](CardConfig& c) { c.edid.forceError = true; }));
    out.push_back(Configured("no dot after 64 bytes", [](CardConfig& c) { c.edid.silentAfterBytes = 64; }));
    out.push_back(Configured("card silent to the transfer", [](CardConfig& c) { c.edid.silent = true; }));
  } else if (t.name == "gamma") {
    out.push_back(Configured("card answers E", [](CardConfig& c) { c.gamma.forceError = true; }));
    out.push_back(Configured("no verdict after the tilde", [](CardConfig& c) { c.gamma.noVerdict = true; }));
    // One second more than the 60 s value wait named in the transfer's allowance, so the dot does
    // come, but too late.
    out.push_back(Configured("dot of value 100 later than the wait", [](CardConfig& c) {
      c.gamma.lateDotValue = 100;
      c.gamma.lateDotMs = 61000;
    }));
    out.push_back(
        Configured("no dot after 2000 values", [](CardConfig& c) { c.gamma.silentAfterValues = 2000; }));
  } else if (t.name == "device1" || t.name == "device5") {
    // Offset 512 lies inside both device images, which are 1024 and 1000 bytes long.
    out.push_back(Configured(
        "block at 512 refused once", [](CardConfig& c) { c.vxp.nackOnceAt = 512; }, true));
    out.push_back(Configured(
        "GSPI time-out once at 512", [](CardConfig& c) { c.vxp.gspiTimeoutAt = 512; }, true));
    out.push_back(Configured("block at 512 always refused", [](CardConfig& c) { c.vxp.nackAlwaysAt = 512; }));
    out.push_back(Configured("micro commands refused", [](CardConfig& c) { c.vxp.microRefuse = "PRAE"; }));
    out.push_back(Configured("WriteBlock never answered", [](CardConfig& c) { c.vxp.silentCode = 0x501; }));
    out.push_back(Configured("erase answer later than the wait",
                             [](CardConfig& c) { c.vxp.eraseDelay = cardsim::Ms(25000); }));
  } else if (t.name.rfind("verify", 0) == 0) {
    // Repair is expected only when flash and file match. In the other verify run the stored check
    // is false by design, so demanding a repaired result would fail even when the re-read works.
    out.push_back(Configured(
        "read at 512 refused once", [](CardConfig& c) { c.vxp.readNackOnceAt = 512; },
        t.name == "verify (flash equals file)"));
    out.push_back(Configured(
        "read at 512 answered once with another code", [](CardConfig& c) { c.vxp.readBadCodeOnceAt = 512; },
        t.name == "verify (flash equals file)"));
    out.push_back(
        Configured("read at 512 always refused", [](CardConfig& c) { c.vxp.readNackAlwaysAt = 512; }));
    out.push_back(Configured("no ISP answers", [](CardConfig& c) { c.vxp.silent = true; }));
  } else if (t.name == "remote script") {
    // The refused and ignored texts must equal entries of ScriptCommands; this is the second of
    // its three, and #SAVE below is the last.
    out.push_back(
        Configured("second command refused", [](CardConfig& c) { c.script.refuse = {"#MODE 1080P"}; }));
    out.push_back(
        Configured("last command not answered", [](CardConfig& c) { c.script.ignore = {"#SAVE"}; }));
    out.push_back(Configured(
        "answers split 300 ms", [](CardConfig& c) { c.script.split = true; }, true));
  }
  return out;
}

std::vector<FaultCase> CasesFor(const Transfer& t, const Window& w) {
  std::vector<FaultCase> cases;
  AddByteFaults(cases, t, w);
  FaultCase late;
  late.name = "answers " + std::to_string(t.lateMs) + " ms late from the transfer on";
  const uint32_t lateMs = t.lateMs;
  const uint64_t from = w.hostFrom + 1;
  // A watcher is used because configure acts before power-on and would also delay the answers that
  // precede the transfer. It is polled on clock readings, waits until the host has sent the
  // transfer's first byte, then changes the running card's delay and returns true, after which
  // Watch drops it.
  late.fault.watcher = [lateMs, from](SimWorld& world) {
    if (world.Card().State().link.hostBytes < from) return false;
    world.Card().MutableState().config.wire.extraDelay = cardsim::Ms(lateMs);
    return true;
  };
  cases.push_back(late);
  for (auto& c : ProtocolFaults(t)) cases.push_back(c);
  return cases;
}

// The parameter is an index into AllTransfers, used by both the test body and TransferName.
class FaultMatrix : public ::testing::TestWithParam<int> {};

TEST_P(FaultMatrix, EveryFaultEndsInTimeAndHonestly) {
  // AllTransfers builds a new vector on each call, so the element is copied; a reference would
  // dangle.
  const Transfer t = faults::AllTransfers()[static_cast<size_t>(GetParam())];
  // Costs two whole runs: one without the main file, to count the bytes before the transfer, and a
  // clean one to find its end and its time.
  const Window w = faults::MeasureWindow(t);
  // Without host bytes in the window there would be nothing to fault, so the test stops here
  // instead of passing on few cases.
  ASSERT_LT(w.hostFrom, w.hostTo) << t.name;
  ASSERT_LE(w.cardFrom, w.cardTo) << t.name;
  // For EDID the allowance is 500 + 5000 + 15000 + 5000 = 25500 ms on top of the clean run.
  const uint64_t bound = w.cleanMs + t.allowanceMs;
  for (const FaultCase& c : CasesFor(t, w)) {
    SCOPED_TRACE(t.name + ": " + c.name);
    RunFault fault = c.fault;
    // The cap sits a minute above the bound, so a run that is merely slow still finishes and shows
    // its real time, while an endless one is cut off.
    fault.capMs = bound + 60000;
    const Outcome o = faults::RunTransfer(t, fault);
    EXPECT_FALSE(o.runaway) << "no end within " << fault.capMs << " ms: " << o.lastLine;
    // Stored before the checks that may skip to the next case, so runaway and limited runs appear
    // in the table too.
    Rows().push_back({t.name, c.name, o, bound, c.limit, c.silence});
    // A card that never spoke has no last byte to count from: its bound is the row's own.
    if (c.silence && o.lastHeardMs > 0) {
      EXPECT_LE(AfterLastByteMs(o), kSilentCardEndMs) << "last byte at " << o.lastHeardMs << " ms";
    }
    // Prints the raw console of one run. The variable must equal the trace text exactly, for
    // example "FPGA: group 1 refused once".
    const char* dump = std::getenv("UPDATER_FAULT_DUMP");
    if (dump && (t.name + ": " + c.name) == dump) std::fwrite(o.out.data(), 1, o.out.size(), stdout);
    EXPECT_LE(o.virtualMs, bound);
    // A run stopped by the clock's exception has no exit status (it stays -1) and no closing
    // messages to check; the expectations above have already failed it.
    if (o.runaway) continue;
    EXPECT_TRUE(o.exitStatus == 0 || o.exitStatus == 1) << o.exitStatus;
    // A run that stops mid-way still closes the port and waits for its key.
    EXPECT_NE(std::string::npos, o.out.find("\nCom port closed.\n\nExit updater.\n"));
    // Limited cases have passed through the time, exit range and closing checks by now; only the
    // truth of the outcome is left unjudged.
    if (!c.limit.empty()) continue;
    if (o.exitStatus == 0) {
      EXPECT_TRUE(o.stored) << "success reported, the card holds something else";
      EXPECT_TRUE(o.claimedSuccess);
    } else {
      // Exit 1 after a success line is accepted when the card does hold the data, since a later
      // step of the run may have failed.
      EXPECT_FALSE(o.claimedSuccess && !o.stored) << "success line printed for a failed transfer";
      EXPECT_NE("", o.failureLine) << "exit 1 without a failure message: " << o.lastLine;
    }
    if (!o.stored) {
      EXPECT_FALSE(o.claimedSuccess) << o.failureLine;
    }
    if (c.repaired) {
      EXPECT_EQ(0, o.exitStatus) << o.failureLine;
      EXPECT_TRUE(o.stored);
    }
  }
}

std::string TransferName(const ::testing::TestParamInfo<int>& info) {
  std::string name = faults::AllTransfers()[static_cast<size_t>(info.param)].name;
  for (char& ch : name) {
    // Test names may hold only letters, digits and underscores: "verify (flash equals file)"
    // becomes "verify__flash_equals_file_". Names must stay distinct after this. The cast is
    // needed because isalnum is undefined for negative values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

// The end of Range is exclusive, so a transfer added to AllTransfers gets its test without a
// change here.
INSTANTIATE_TEST_SUITE_P(Transfers, FaultMatrix,
                         ::testing::Range(0, static_cast<int>(faults::AllTransfers().size())), TransferName);

// The Markdown table, when a file is named for it (scripts/fault-matrix).
std::string Cell(std::string text) {
  std::string out;
  for (char ch : text) {
    // A bare bar would end the cell and a line break would end the row, so bars are escaped and
    // other control characters dropped. The unsigned cast below keeps bytes from 0x80 up, which a
    // signed char would make negative.
    if (ch == '|') out += "\\|";
    else if (ch == '\t') out += ' ';
    else if (static_cast<unsigned char>(ch) >= 0x20) out += ch;
  }
  return out;
}

// The first match wins, so the order matters: time faults come first, then the limit, which hides
// the claim checks below it just as the test skips them.
std::string Note(const Row& r) {
  if (r.outcome.runaway) return "FAULT: the program does not end";
  if (r.outcome.virtualMs > r.boundMs) return "FAULT: over its bound";
  if (r.silence && r.outcome.lastHeardMs > 0 && AfterLastByteMs(r.outcome) > kSilentCardEndMs)
    return "FAULT: a silent card is held";
  if (!r.limit.empty()) return "protocol limit: " + r.limit;
  if (r.outcome.exitStatus == 0 && !r.outcome.stored) return "FAULT: success reported";
  if (r.outcome.claimedSuccess && !r.outcome.stored) return "FAULT: success line printed";
  if (r.outcome.exitStatus != 0 && r.outcome.failureLine.empty()) return "FAULT: no failure message";
  if (r.outcome.exitStatus == 0) return "repaired or harmless";
  return "detected";
}

class MatrixReport : public ::testing::Environment {
public:
  void TearDown() override {
    const char* path = std::getenv("UPDATER_FAULT_MATRIX");
    // With no path set, or no run recorded, an existing table is left untouched.
    if (!path || Rows().empty()) return;
    // Binary mode keeps plain line feeds on every platform; an existing file is replaced.
    std::ofstream f(path, std::ios::binary);
    f << "# Fault matrix\n\n"
         "Generated by `scripts/fault-matrix` from the test program `test_faults`: each row is one\n"
         "whole run of the updater on the in-process simulated card (virtual clock), with one fault.\n"
         "Byte numbers count the bytes of one direction over the card's lifetime, from 1; the\n"
         "positions are the first, quarter, middle, three-quarter and last byte of the transfer.\n\n"
         "A run passes when it ends within its bound (the clean run's virtual time plus the worst\n"
         "cost of one fault, from the transfer's deadlines and retry counts), exits 0 only when the\n"
         "card holds what the files say, exits 1 otherwise with a failure message, and never prints\n"
         "the transfer's success line while the card holds something else. A card that falls\n"
         "silent (it sends nothing more from a byte on) is let go: the run, its closing reset\n"
         "included, ends within "
      << kSilentCardEndMs / 1000
      << " s of the card's last byte (column \"Card falls silent\": the\n"
         "longest such time of the transfer's silent-card runs; a card that never spoke has only\n"
         "the row's bound).\n\n"
         "## Bounds\n\n| Transfer | Clean run (ms) | Allowance (ms) | Allowance from | Card falls silent (ms "
         "after its last byte) |\n|---|---|---|---|---|\n";
    for (const Transfer& t : faults::AllTransfers()) {
      uint64_t clean = 0;
      uint64_t silent = 0;
      for (const Row& r : Rows()) {
        if (r.transfer != t.name) continue;
        // Every row of a transfer carries the same bound, so each pass sets the same value. A
        // transfer filtered out of this test run has no rows and is listed with 0.
        clean = r.boundMs - t.allowanceMs;
        if (r.silence && r.outcome.lastHeardMs > 0 && AfterLastByteMs(r.outcome) > silent)
          silent = AfterLastByteMs(r.outcome);
      }
      f << "| " << Cell(t.name) << " | " << clean << " | " << t.allowanceMs << " | " << Cell(t.allowanceWhy)
        << " | " << silent << " |\n";
    }
    f << "\n## Runs\n\n| Transfer | Fault | Exit | Last failure line | Virtual time (ms) | Bound (ms) | "
         "Stored equals file | Card falls silent (ms after its last byte) | Note |\n"
         "|---|---|---|---|---|---|---|---|---|\n";
    // The nine cells must keep the order of the header above. A runaway prints words in place of
    // its -1 status, and the silence column stays empty for other kinds of fault.
    for (const Row& r : Rows()) {
      f << "| " << Cell(r.transfer) << " | " << Cell(r.fault) << " | "
        << (r.outcome.runaway ? std::string("none (no end)") : std::to_string(r.outcome.exitStatus)) << " | "
        << Cell(r.outcome.failureLine) << " | " << r.outcome.virtualMs << " | " << r.boundMs << " | "
        << (r.outcome.stored ? "yes" : "no") << " | "
        << (!r.silence                  ? std::string()
            : r.outcome.lastHeardMs > 0 ? std::to_string(AfterLastByteMs(r.outcome))
                                        : std::string("never spoke"))
        << " | " << Cell(Note(r)) << " |\n";
    }
  }
};

// The initialiser registers the report before main runs the tests; the pointer itself is not used.
// GoogleTest owns the object and deletes it.
[[maybe_unused]] ::testing::Environment* const kReport =
    ::testing::AddGlobalTestEnvironment(new MatrixReport);

}  // namespace
