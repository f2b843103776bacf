/*
 * Checks that INFO and PLAN report on a card without changing it, whether it runs its firmware, is
 * blank or sits in its boot program. RunLook gives each run its own folder, console and simulated
 * card and returns the text together with copies of the card's state from before and after.
 * ExpectCardUntouched then goes through those copies for traces of a write or a reset. The
 * expected text is put together from the constants in the order the program prints them, so a
 * changed message has to be changed there. One test also runs a real update, to hold PLAN's text
 * against it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/program.h"
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_world.h"
#include "tests/support/work_dir.h"

namespace {

const char kOpened[] = "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102.";
const char kFirmwareUp[] =
    "\nFlash already programmed...Updating firmware"
    "\nNow communicating with the card to obtain version information..."
    "\nCard version 3 && RD version 2.10.\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n";
// Each framed line is drawn in two passes: tabs and the right-hand star first, then a carriage
// return and the text from the left edge. The order of the characters matters, since the
// comparison is by byte and not by what a screen would show.
const char kBanner[] =
    "\n\n* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n"
    "\t\t\t\t\t\t\t*\r*\t\t\tHDMI TO 3G-SDI rev.3\n*\t\t\t\t\t\t\t*\n"
    "\t\t\t\t\t\t\t*\r*\tUpdater Version   -> 1.20\n*\t\t\t\t\t\t\t*\n"
    "\t\t\t\t\t\t\t*\r*\tSoftware Version   -> 2.10\n"
    "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *\n";
// The FPGA version is left out because its place differs: INFO prints it directly after these
// lines, PLAN after the verdicts on the devices and the Micro.
const char kVersions[] = "\nMicro Version: 2.05\nDevice1 Version: 1.10\nDevice5 Version: 1.10";
// No reset: the card is left as it is.
const char kClosing[] = "\nCom port closed.\n\nExit updater.\nPress any key to continue . . . ";

// versions holds bare key lines for a section opened here, while force brings its own section
// header. The firmware file names are fixed; whether such a file exists is decided by the list
// given to RunLook.
std::string Ini(const std::string& cardType, const std::string& versions, const std::string& force) {
  return "[Setup]\r\ncomport=com7\r\n[Hardware]\r\nCard Type=" + cardType + "\r\n[Device Version]\r\n" +
         versions +
         "[Device "
         "Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=f.bin\r\nMicro=m.mot\r\nEDID=e.bin\r\n" +
         force;
}
// The versions the simulated card reports, so nothing counts as outdated.
const char kSameVersions[] = "device1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n";
const char kNoForce[] = "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=0\r\n";

// RunLook fills this by position, so the order of the fields has to match its return statement.
struct Look {
  int status;
  std::string out;
  cardsim::CardState before;
  cardsim::CardState after;
  uint32_t hostBaud;
};

Look RunLook(const std::vector<std::string>& words, const std::string& ini,
             const std::vector<std::string>& files, cardsim::CardConfig config = cardsim::CardConfig()) {
  WorkDir dir;
  dir.Write("Updater.ini", ini);
  // All files get the same 256 bytes, and the update comparison below relies on this pattern to
  // recognise the written bitstream.
  for (const auto& f : files) dir.Write(f, PatternBytes(256, 3));
  CaptureConsole console;
  SimWorld world(config);
  // A copy taken before the program starts, as the card's state changes while it runs.
  const cardsim::CardState before = world.Card().State();
  // This flag is global, so a value left by an earlier run would otherwise carry over into this
  // one.
  MicroBootProgrammed = false;
  Program program;
  std::vector<const char*> argv = {"Updater.exe"};
  for (const auto& w : words) argv.push_back(w.c_str());
  const int status = RunCommandLine(program, static_cast<int>(argv.size()), argv.data());
  // World, console and folder end with this function, so the results are handed out as values.
  return {status, console.out, before, world.Card().State(), world.HostBaud()};
}

// Only identification and version queries reached the card, nothing was stored, and
// the bridge lines saw the start-up's one write (normal start, reset released).
void ExpectCardUntouched(const Look& l, const std::string& name) {
  // Some queries are listed with and some without a line end, as the card receives them. The
  // comparison is exact, so any other command fails the test and is named in the message.
  const std::set<std::string> queries = {"#DEVTYPE\n", "#DEVERSION", "#DEVTYPE", "#VERSION\n", "#FPGAVERS"};
  for (const auto& c : l.after.firmware.commands) EXPECT_EQ(1u, queries.count(c)) << name << ": " << c;
  // Equal contents before and after would not reveal a write of identical data. Received bytes,
  // frames, hand-overs and erases are therefore checked besides the stored contents.
  EXPECT_EQ(0u, l.after.firmware.handOvers) << name;
  EXPECT_EQ(0u, l.after.fpga.announced) << name;
  EXPECT_TRUE(l.after.fpga.received.empty()) << name;
  EXPECT_TRUE(l.after.edid.received.empty()) << name;
  EXPECT_EQ(l.before.edid.edid, l.after.edid.edid) << name;
  EXPECT_EQ(l.before.vxp.flash1, l.after.vxp.flash1) << name;
  EXPECT_EQ(l.before.vxp.flash5, l.after.vxp.flash5) << name;
  EXPECT_EQ(0u, l.after.vxp.frames) << name;
  EXPECT_TRUE(l.after.vxp.micro.empty()) << name;
  EXPECT_TRUE(l.after.gamma.received.empty()) << name;
  EXPECT_EQ(l.before.bootrom.flash, l.after.bootrom.flash) << name;
  EXPECT_EQ(0u, l.after.bootrom.erases) << name;
  EXPECT_TRUE(l.after.bootrom.microKernel.empty()) << name;
  EXPECT_TRUE(l.after.bootrom.blocks.empty()) << name;
  // A reset would add latch writes, so the count matters as much as the value. A failure here
  // leaves this helper only, before gpio[0] is read; the calling test goes on.
  ASSERT_EQ(1u, l.after.gpio.size()) << name;
  EXPECT_EQ(3u, l.after.gpio[0].mask) << name;
  EXPECT_EQ(3u, l.after.gpio[0].latch) << name;
  // Catches a run that changed the line rate and did not return to the normal one.
  EXPECT_EQ(115200u, l.hostBaud) << name;
}

}  // namespace

TEST(Look, InfoShowsTheVersionsOfARunningCard) {
  // The command word is taken in any mix of upper and lower case.
  for (const char* word : {"INFO", "info", "Info"}) {
    const Look l = RunLook({word}, Ini("HDMITO3GSDI", kSameVersions, kNoForce), {});
    EXPECT_EQ(0, l.status) << word;
    EXPECT_EQ(
        std::string(kOpened) + kFirmwareUp + kBanner + kVersions + "\nFPGA Version: 1.02\r\n" + kClosing,
        l.out)
        << word;
    ExpectCardUntouched(l, word);
  }
  // Versions the card will not give: the run says so and fails.
  cardsim::CardConfig silent;
  // This card still answers the start-up probe, so the run gets as far as asking for the versions
  // and fails there. It must still close the port and end with the usual text.
  silent.firmware.kind = cardsim::FirmwareKind::SilentAfterProbe;
  const Look quiet = RunLook({"INFO"}, Ini("HDMITO3GSDI", kSameVersions, kNoForce), {}, silent);
  EXPECT_EQ(1, quiet.status);
  EXPECT_NE(std::string::npos,
            quiet.out.find("\nError : The Micro does not respond.\n" + std::string(kClosing)));
}

TEST(Look, PlanSaysWhatTheUpdateWouldWrite) {
  // In the second case device1 (1.20 against the card's 1.10) and the FPGA (1.03 against 1.02) are
  // outdated. f.bin exists and d1.bin does not, so the whole package is refused with status 1 and
  // no "Plan:" line appears. In the last two cases EDID=1 forces a write, which the card type then
  // allows or rules out.
  const struct {
    const char* name;
    std::string cardType;
    std::string versions;
    std::string force;
    std::vector<std::string> files;
    int status;
    std::string tail;  // from the first verdict on, up to the closing
  } cases[] = {
      {"up to date",
       "HDMITO3GSDI",
       kSameVersions,
       kNoForce,
       {"f.bin"},
       0,
       "\nThe device 1 is up to date.\nThe device 5 is up to date.\nThe Micro firmware is up to date."
       "\nFPGA Version: 1.02\r\n\nThe FPGA bitstream is up to date."
       "\nPlan: Micro is up to date.\nPlan: device1 is up to date.\nPlan: device5 is up to date."
       "\nPlan: FPGA is up to date.\nPlan: EDID is not written."},
      {"outdated, one without its file",
       "HDMITO3GSDI",
       "device1=1.20\r\ndevice5=1.10\r\nFPGA=1.03\r\nMicro=2.05\r\n",
       kNoForce,
       {"f.bin"},
       1,
       "\nThe device 1 need to be updated.\nThe device 5 is up to date.\nThe Micro firmware is up to date."
       "\nFPGA Version: 1.02\r\n\nThe FPGA need to be updated."
       "\nLooking for Device1 update file.\nThe Device1 update file cannot be retrieved or opened."
       "\nLooking for FPGA update file.\nFound f.bin."
       // The update would refuse the package: so does its plan.
       "\nNothing was written to the card."},
      {"the EDID is for one card type only",
       "3GSDITOHDMI",
       kSameVersions,
       "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=1\r\n",
       {"e.bin"},
       0,
       "\nPlan: FPGA is up to date.\nPlan: EDID is not written for this card type."},
      {"forced EDID",
       "HDMITO3GSDI",
       kSameVersions,
       "[Force Update]\r\ndevice1=0\r\ndevice5=0\r\nFPGA=0\r\nMicro=0\r\nEDID=1\r\n",
       {"e.bin"},
       0,
       "\nLooking for EDID update file.\nFound e.bin."
       "\nPlan: Micro is up to date.\nPlan: device1 is up to date.\nPlan: device5 is up to date."
       "\nPlan: FPGA is up to date.\nPlan: EDID will be written from e.bin."},
  };
  for (const auto& c : cases) {
    cardsim::CardConfig config;
    // The simulated card answers as HDMITO3GSDI by default, so the other type has to be set on the
    // card as well as in the ini.
    if (c.cardType == "3GSDITOHDMI") config.firmware.modelAnswer = "#DEVTYPE 3GSDITOHDMI\n";
    const Look l = RunLook({"PLAN"}, Ini(c.cardType, c.versions, c.force), c.files, config);
    EXPECT_EQ(c.status, l.status) << c.name;
    const std::string tail = c.tail + kClosing;
    // Keeps the subtraction below from wrapping when the output is shorter than the expected tail.
    ASSERT_GE(l.out.size(), tail.size()) << c.name;
    EXPECT_EQ(tail, l.out.substr(l.out.size() - tail.size())) << c.name << "\n" << l.out;
    // The first part names this card type in the model answer and in the banner title, so it holds
    // for this type alone.
    if (c.cardType == "HDMITO3GSDI") {
      EXPECT_NE(std::string::npos, l.out.find(std::string(kFirmwareUp) + kBanner + kVersions)) << c.name;
    }
    ExpectCardUntouched(l, c.name);
  }
}

// Up to its "Plan:" lines PLAN prints what the update check prints before it writes.
TEST(Look, PlanPrintsWhatTheUpdateCheckPrintsBeforeItWrites) {
  // The FPGA is the one outdated component, so f.bin is the one file the package needs.
  const std::string ini =
      Ini("HDMITO3GSDI", "device1=1.10\r\ndevice5=1.10\r\nFPGA=1.03\r\nMicro=2.05\r\n", kNoForce);
  const Look plan = RunLook({"PLAN"}, ini, {"f.bin"});
  const Look update = RunLook({}, ini, {"f.bin"});
  // The first plan line marks where the two outputs may part. The same offset is used in the
  // update's text, as everything before it has to be equal.
  const size_t planAt = plan.out.find("\nPlan: ");
  ASSERT_NE(std::string::npos, planAt);
  EXPECT_EQ(update.out.substr(0, planAt), plan.out.substr(0, planAt));
  // 22 is the length of the expected text, its line feed included.
  EXPECT_EQ(0, update.out.compare(planAt, 22, "\n->Programming FPGA..."));
  // Shows that the compared run really wrote the card and did not stop early with the same opening
  // text.
  EXPECT_EQ(PatternBytes(256, 3), update.after.fpga.bitstream);
}

TEST(Look, ABlankCardIsReportedAndLeftAsItIs) {
  // INFO has no versions to show on a blank card and fails. PLAN succeeds as long as a Micro file
  // is there, because writing it is then the whole plan.
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> files;
    int status;
    std::string after;  // what follows the start-up's report
  } cases[] = {
      {"INFO", {"INFO"}, {"m.mot"}, 1, ""},
      {"PLAN",
       {"plan"},
       {"m.mot"},
       0,
       "\nPlan: the card is blank; Micro would be written from its boot ROM from m.mot."},
      {"PLAN without a Micro file",
       {"PLAN"},
       {},
       1,
       "\nERROR: Unable to get the micro firmware from the .ini file."},
  };
  // A blank Micro and one started in its boot ROM look alike to the program, so both have to give
  // the same text.
  for (auto start : {cardsim::MicroStart::Blank, cardsim::MicroStart::BootRom}) {
    for (const auto& c : cases) {
      cardsim::CardConfig config;
      config.start = start;
      const Look l = RunLook(c.words, Ini("HDMITO3GSDI", kSameVersions, kNoForce), c.files, config);
      EXPECT_EQ(c.status, l.status) << c.name;
      // The whole output is compared, so an additional line, such as a version query's error,
      // fails the test.
      EXPECT_EQ(std::string(kOpened) + "\nFlash is not programmed (BOOT MODE)." + c.after + kClosing, l.out)
          << c.name;
      ExpectCardUntouched(l, c.name);
      EXPECT_FALSE(l.after.bootrom.programmed) << c.name;
    }
  }
}

TEST(Look, ABootProgramCardIsReportedAndLeftAsItIs) {
  for (const char* word : {"INFO", "PLAN"}) {
    cardsim::CardConfig config;
    // Here the program can only ask for a reboot. PLAN fails like INFO although m.mot is present,
    // unlike on a blank card.
    config.start = cardsim::MicroStart::BootProgram;
    const Look l = RunLook({word}, Ini("HDMITO3GSDI", kSameVersions, kNoForce), {"m.mot"}, config);
    EXPECT_EQ(1, l.status) << word;
    EXPECT_EQ(std::string(kOpened) +
                  "\nThe BOOT program needs to be reboot  -> Please reboot the card and try again" + kClosing,
              l.out)
        << word;
    ExpectCardUntouched(l, word);
  }
}
