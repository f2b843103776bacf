// The journal across runs on the in-process card: a run stopped in a transfer, then the
// next run in the same folder, which acts on what the journal holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/options.h"
#include "app/program.h"
#include "core/interrupt.h"
#include "journal/run_journal.h"
#include "micro/micro_pgm.h"
#include "record/run_facts.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"
#include "tests/system/faults/transfers.h"

namespace {

using faults::Transfer;

struct RunSeen {
  int status = -1;
  std::string out, err;
  std::vector<std::pair<int, int>> latches;  // the bridge latch writes of this run
};

// Runs the program once on a world that may already have been through a run. The card keeps its
// memory between calls while Program and the console are new, which is what lets a test play a
// stopped run and its successor.
RunSeen RunIn(SimWorld& world, const Transfer& t) {
  CaptureConsole console;
  // Spare key presses, so that a prompt waiting for a key does not hold up the run.
  console.PushKeys(std::string(8, ' '));
  // The card's list of latch writes grows over the life of the world. Its length before the run
  // marks where this run's own writes start.
  const size_t gpioBefore = world.Card().State().gpio.size();
  std::vector<const char*> argv = {"Updater.exe"};
  for (const auto& a : t.args) argv.push_back(a.c_str());
  Program program;
  RunSeen r;
  r.status = RunEntry(program, static_cast<int>(argv.size()), argv.data());
  r.out = console.out;
  r.err = console.err;
  const auto& gpio = world.Card().State().gpio;
  for (size_t i = gpioBefore; i < gpio.size(); ++i) r.latches.emplace_back(gpio[i].mask, gpio[i].latch);
  return r;
}

// Ctrl-C once the host has written `at` bytes.
void InterruptAt(SimWorld& world, uint64_t at) {
  // The callback outlives this function and may be copied, so the flag is shared through a pointer
  // instead of living on the stack.
  auto asked = std::make_shared<bool>(false);
  world.AfterHostWrite([at, asked](uint64_t hostBytes) {
    // Asks once: bytes written after the request, such as those of the clean-up, do not raise a
    // second one.
    if (hostBytes < at || *asked) return;
    *asked = true;
    RequestInterrupt();
  });
}

void Prepare(const WorkDir& dir, const Transfer& t) {
  for (const auto& f : t.files) dir.Write(f.first, f.second);
  dir.Write("Updater.ini", t.ini);
}

// Directory order is unspecified, so callers look at the count, or at the name when there is
// exactly one.
std::vector<std::string> JournalFiles(const WorkDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 can match at the start alone, which makes this a prefix test.
    if (name.rfind("updater-journal_", 0) == 0) names.push_back(name);
  }
  return names;
}

using Latches = std::vector<std::pair<int, int>>;
// Pairs of mask and latch value: {3, 3} raises both lines, {2, 0} pulls the line of bit 1 low and
// {2, 2} raises it again.
const Latches kReleaseThenPulse = {{3, 3}, {2, 0}, {2, 2}};
const Latches kReleaseOnly = {{3, 3}};

const char kStart[] = "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102.";

}  // namespace

TEST(JournalRun, ACardLeftInAnEdidOrGammaTransferIsResetBeforeTheProbe) {
  for (const Transfer& t : {faults::EdidTransfer(), faults::GammaTransfer()}) {
    SCOPED_TRACE(t.name);
    const faults::Window w = faults::MeasureWindow(t);
    WorkDir dir;
    Prepare(dir, t);
    SimWorld world(t.config);
    // Stops halfway through the transfer's span of host bytes: a window from 100 to 300 gives 200.
    // The card is then well inside the transfer, neither before its start nor past its end.
    InterruptAt(world, w.hostFrom + (w.hostTo - w.hostFrom) / 2);
    ASSERT_EQ(kExitInterrupted, RunIn(world, t).status);
    // The second run must begin with no hook and no pending interrupt, or it could be stopped like
    // the first.
    world.AfterHostWrite(nullptr);
    ClearInterrupt();
    // The rest of the test depends on the stopped run having left its journal behind.
    ASSERT_EQ(1u, JournalFiles(dir).size());

    world.Clock().AdvanceTo(world.Clock().NowUs() + cardsim::Ms(2000));
    const RunSeen again = RunIn(world, t);
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_TRUE(t.stored(world.Card().State()));
    const std::string component = t.name == "EDID" ? "EDID" : "gamma";
    // Position 0 pins the order as well as the text: the reset is announced after the port is
    // opened and before the firmware is found running.
    EXPECT_EQ(0u, again.out.find(
                      std::string(kStart) + "\nThe last run stopped during the " + component +
                      " transfer: the card is reset first.\nFlash already programmed...Updating firmware"))
        << again.out;
    // Lines released, then the closing reset's pulse, before any probe byte.
    ASSERT_LE(3u, again.latches.size());
    // The check above keeps begin() + 3 inside the list. Later latch writes may follow and are not
    // compared here.
    const std::vector<std::pair<int, int>> first(again.latches.begin(), again.latches.begin() + 3);
    EXPECT_EQ(kReleaseThenPulse, first);
    ASSERT_EQ(1u, Facts().journal.size());
    EXPECT_EQ(component, Facts().journal[0].component);
    EXPECT_EQ("reset-first", Facts().journal[0].action);
    EXPECT_EQ(t.mainFile, Facts().journal[0].file);
    // Once the repeated transfer has succeeded, its journal is gone, so a third run would have
    // nothing to act on.
    EXPECT_TRUE(JournalFiles(dir).empty());
  }
}

// A Micro image whose boot area got written starts and answers over the missing rest: the
// same package leaves it alone, unless the journal says the programming did not finish.
TEST(JournalRun, AMicroThatAnswersOverAMissingImageIsWrittenAgainAtStartUp) {
  const Transfer t = faults::MicroTransfer(true);
  // Both passes bring the card to the same half-written state. The journal is the one difference,
  // so a different ending must come from it.
  for (const bool withJournal : {true, false}) {
    SCOPED_TRACE(withJournal ? "journal kept" : "journal removed");
    WorkDir dir;
    Prepare(dir, t);
    cardsim::CardConfig first = t.config;
    // A fault on the way to the host makes the first run fail with status 1 before the image is
    // complete.
    first.wire.toHost.duplicateAt = 31;
    SimWorld world(first);
    EXPECT_EQ(1, RunIn(world, t).status);
    EXPECT_FALSE(t.stored(world.Card().State()));
    ASSERT_EQ(1u, JournalFiles(dir).size());
    if (!withJournal) std::filesystem::remove(dir.Path() + "/" + JournalFiles(dir)[0]);
    // Takes the fault off the wire but keeps the card and its memory, so the second run meets the
    // same half-written Micro over a good line.
    world.Card().ReplaceWire(t.config.wire);

    const RunSeen again = RunIn(world, t);
    if (!withJournal) {
      // The counterpart: the Micro answers with the configured version, so without a journal
      // nothing shows that its image is incomplete, and it stays so.
      EXPECT_FALSE(t.stored(world.Card().State()));
      EXPECT_EQ(std::string::npos, again.out.find("The last run stopped")) << again.out;
      continue;
    }
    EXPECT_EQ(0, again.status) << again.out;
    EXPECT_TRUE(t.stored(world.Card().State()));
    // The journal line has to come after the probe found the firmware running and before the Micro
    // is put in its programming mode.
    EXPECT_EQ(0u, again.out.find(std::string(kStart) +
                                 "\nFlash already programmed...Updating firmware"
                                 "\nThe last run stopped while writing the Micro: it is written again."
                                 "\nMICRO Mode OK...Now starting the FDT program...\n"))
        << again.out;
    EXPECT_NE(std::string::npos, again.out.find("\nThe firmware was just updated.\n"));
    ASSERT_EQ(1u, Facts().journal.size());
    EXPECT_EQ("micro-at-start-up", Facts().journal[0].action);
    EXPECT_TRUE(JournalFiles(dir).empty());
  }
}

// An entry of device1, device5 or the FPGA: written from its file though the card
// reports the configured version and nothing is forced.
TEST(JournalRun, AnUnfinishedVxpOrFpgaIsWrittenWhateverVersionTheCardReports) {
  const std::string ini =
      "[Setup]\r\ncomport=com7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
      "[Device Version]\r\ndevice1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n"
      "[Device Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\n"
      "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";
  const struct {
    const char* component;
    const char* file;
    std::function<bool(const cardsim::CardState&, const faults::Bytes&)> stored;
  } cases[] = {
      {"device1", "d1.bin",
       [](const cardsim::CardState& s, const faults::Bytes& d) { return s.vxp.flash1 == d; }},
      {"device5", "d5.bin",
       [](const cardsim::CardState& s, const faults::Bytes& d) { return s.vxp.flash5 == d; }},
      {"FPGA", "f.bin",
       [](const cardsim::CardState& s, const faults::Bytes& d) { return s.fpga.bitstream == d; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    WorkDir dir;
    dir.Write("Updater.ini", ini);
    // The three files share one content on purpose: had another component been written as well,
    // its stored check would also be true and the loop further down would catch it.
    const faults::Bytes data = PatternBytes(1024, 77);
    for (const char* f : {"d1.bin", "d5.bin", "f.bin"}) dir.Write(f, data);
    dir.Write("FDriver.bin", PatternBytes(0x2000 + 100, 7));
    dir.Write("SFDriver.bin", PatternBytes(0x2000, 8));
    {
      // Begin without a matching end leaves the entry a stopped run would leave. The port is the
      // one named in the ini, so the run looks for this same journal, and the block closes the
      // object before the run starts.
      RunJournal j;
      j.Open("", "COM7");
      std::string why;
      ASSERT_TRUE(j.Begin(c.component, c.file, why)) << why;
    }
    SimWorld world;
    // No words on the command line, so this is the plain update.
    Transfer update;
    const RunSeen r = RunIn(world, update);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(std::string("\nThe last run stopped while writing the ") +
                                            c.component + ": it is written again."))
        << r.out;
    EXPECT_TRUE(c.stored(world.Card().State(), data));
    // Nothing else was written.
    for (const auto& other : cases) {
      // Comparing pointers is enough here: both loops walk the same array, so equal pointers mean
      // the same case.
      if (other.component != c.component) {
        EXPECT_FALSE(other.stored(world.Card().State(), data)) << other.component;
      }
    }
    ASSERT_EQ(1u, Facts().journal.size());
    EXPECT_EQ("write", Facts().journal[0].action);
    EXPECT_EQ(c.file, Facts().journal[0].file);
    EXPECT_TRUE(JournalFiles(dir).empty());
  }
}

TEST(JournalRun, AJournalThatCannotBeWrittenStopsTheRunBeforeTheTransfer) {
  const Transfer t = faults::FpgaTransfer();
  WorkDir dir;
  Prepare(dir, t);
  Options options;
  // The folder does not exist, so the journal file cannot be created in it.
  options.journal = dir.Path() + "/no-such-folder";
  // RunEntry is called without the command-line parser, so the options are set by hand. They are
  // shared by the whole process and are put back straight after the run, before a check can leave
  // the test.
  SetRunOptions(options);
  SimWorld world(t.config);
  const RunSeen r = RunIn(world, t);
  SetRunOptions(Options());
  EXPECT_EQ(1, r.status);
  // The middle of the file name varies from host to host, so the sentence is matched in two pieces
  // around it.
  EXPECT_NE(std::string::npos, r.out.find("\nFound f.bin.\nThe journal " + options.journal +
                                          "/updater-journal_" /* host, serial, place follow */))
      << r.out;
  EXPECT_NE(
      std::string::npos,
      r.out.find(
          " cannot be written (No such file or directory): nothing is written to the card.\nReset Device."))
      << r.out;
  // No completed bitstream and no stored bytes: the run gave up before the FPGA transfer, not
  // partway through it.
  EXPECT_FALSE(world.Card().State().fpga.complete);
  EXPECT_TRUE(world.Card().State().fpga.bitstream.empty());
}

TEST(JournalRun, InfoAndPlanSayWhatTheJournalHoldsAndActOnNothing) {
  const Transfer t = faults::FpgaTransfer();
  WorkDir dir;
  Prepare(dir, t);
  std::string begun;
  {
    RunJournal j;
    j.Open("", "COM7");
    std::string why;
    ASSERT_TRUE(j.Begin("EDID", "e.bin", why)) << why;
    // The start time is set inside Begin, so the expected text takes it from the entry.
    begun = j.Held().entries[0].begun;
  }
  // Both words run over the same journal. PLAN finding it after INFO shows that looking does not
  // use it up.
  for (const char* word : {"INFO", "PLAN"}) {
    SCOPED_TRACE(word);
    SimWorld world(t.config);
    Transfer look = t;
    look.args = {word};
    const RunSeen r = RunIn(world, look);
    EXPECT_EQ(0, r.status) << r.out;
    EXPECT_EQ(0u, r.out.find(std::string(kStart) + "\nJournal: the EDID transfer of e.bin begun " + begun +
                             " did not finish; the next run resets the card first."
                             "\nFlash already programmed...Updating firmware"))
        << r.out;
    // No reset: the lines released once, as INFO and PLAN always do.
    EXPECT_EQ(kReleaseOnly, r.latches);
    // The facts list what a run did about the journal; these runs report it and do nothing, so the
    // list stays empty while the file remains.
    EXPECT_TRUE(Facts().journal.empty());
    EXPECT_EQ(1u, JournalFiles(dir).size());
  }
}

TEST(JournalRun, AnUnreadableJournalIsSaidOnStandardErrorAndTheRunIsAsWithoutOne) {
  const Transfer t = faults::FpgaTransfer();
  WorkDir dir;
  Prepare(dir, t);
  SimWorld clean(t.config);
  // The reference run, in the same folder and without a journal; its output is compared with the
  // later one as a whole.
  const RunSeen without = RunIn(clean, t);
  ASSERT_EQ(0, without.status);
  std::string path;
  {
    RunJournal j;
    // Opened to learn the name the run will look for. Nothing is begun, so no entry is made.
    j.Open("", "COM7");
    path = j.Path();
  }
  dir.Write(std::filesystem::path(path).filename().string(), "updater journal 1\nhost h\nbogus\n");
  SimWorld world(t.config);
  const RunSeen r = RunIn(world, t);
  // The complaint goes to standard error alone, so standard output must match to the byte.
  EXPECT_EQ(without.out, r.out);
  EXPECT_EQ("The journal " + path + " cannot be read (line 3 is not understood): it is taken as missing.\n",
            r.err);
  EXPECT_EQ(0, r.status);
  // The run that could not read the journal still clears it away when it ends well.
  EXPECT_TRUE(JournalFiles(dir).empty());
}
