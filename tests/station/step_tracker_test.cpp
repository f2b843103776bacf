/*
 * Replays the updater's console output into a StepTracker and checks which step it reports. The
 * string constants are pieces of one session, joined in different orders to make a full update, a
 * partial one, a refusal or a blank card. FeedInChunks cuts the joined text at arbitrary places,
 * as reads from a pipe would, and records each change it can see. StepName is the current step,
 * Step adds the percentage, and WorkStep stays on the last real work once the closing steps begin.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/step_tracker.h"

namespace {

// Must stay above kHead: both are built at start-up in the order they stand here, and kHead copies
// this one.
const std::string kStars = "* * * * * * * * * * * * * * * * * * * * * * * * * * * * *";

const std::string kHead =
    "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102."
    "\nFlash already programmed...Updating firmware"
    "\nNow communicating with the card to obtain version information..."
    "\nCard version 3 && RD version 2.10.\nAnswer to devtype: #DEVTYPE HDMITO3GSDI\n\n\n" +
    kStars +
    "\n"
    "\t\t\t\t\t\t\t*\r*\t\t\tHDMI TO 3G-SDI rev.3\n*\t\t\t\t\t\t\t*\n"
    "\t\t\t\t\t\t\t*\r*\tUpdater Version   -> 1.20\n*\t\t\t\t\t\t\t*\n"
    "\t\t\t\t\t\t\t*\r*\tSoftware Version   -> 2.10\n" +
    kStars + "\n";

// A "Found" line puts its component into the plan; a file that cannot be opened leaves it out, as
// the plan test shows.
const std::string kLookups =
    "\nMicro Version: 2.04\nDevice1 Version: 1.10\nDevice5 Version: 1.19"
    "\nThe device 1 need to be updated.\nThe device 5 need to be updated."
    "\nThe micro need to be updated.\nFPGA Version: 1.02\r\n\nThe FPGA need to be updated."
    "\nLooking for MICRO update file.\nFound fw.mot."
    "\nLooking for Device1 update file.\nFound vxp/device1.bin."
    "\nLooking for Device5 update file.\nFound vxp/device5.bin."
    "\nLooking for FPGA update file.\nFound fpga.bin."
    "\nLooking for EDID update file.\nFound edid.bin.";

const std::string kMicro =
    "\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...OK"
    "\n->SENDING MICRO KERNEL...\n\rJob at 100 %     \n\rOK\n->SET PARAMETERS...OK"
    "\n->SENDING MAIN KERNEL...OK\n->Set PARAMETERS...OK\n->WRITING .MOT FILE  TO FLASH MEMORY...\n"
    " \rJob at 12.50 % \rJob at 100 %      \n\rOK\nEND...REBOOT THE DEVICE!\n\nReboot the device.\nWait..."
    "\nTotal Time : 0 minutes 40 seconds.\n";

// The driver load at the top names no device and reads the same for device5, so that line alone
// cannot tell the tracker which device has begun.
const std::string kDevice1 =
    "\nLoading ISP Driver...\n\nFile Size : 2304 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
    "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : 0 minutes 1 seconds.\n"
    "\nProgram vxp/device1.bin ...\n\nFile Size : 700 bytes.\nSetting ISP Mode...\nBegin Job..."
    "\rJob at 37.50 %\rJob at 100%\t\t\t\t\n\nTime : 0 minutes 2 seconds.\n\nTotal Time : 0 minutes 3 "
    "seconds.\n";

// Stops after the erase, so that a test can join on either the good ending or the refused one.
const std::string kDevice5Start =
    "\nLoading ISP Driver...\nFile Size : 2560 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
    "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : 0 minutes 1 seconds.\n"
    "\nProgram vxp/device5.bin ...\n\nFile Size : 333 bytes.\nSetting ISP Mode...\nErasing device...";
const std::string kDevice5Done =
    "\nBegin Job... Data ..\n\rJob at 100%\t\t\t\t\n\nSetting ISP Mode...\nBegin Job... Header..."
    "\rJob at 100%\t\t\t\t\nSoft Reset.\n\nTime : 0 minutes 1 seconds.\n\nTotal Time : 0 minutes 2 "
    "seconds.\n";
// Ends in a key prompt with no "Total Time" line, so the tracker has to leave device5 without the
// usual ending.
const std::string kDevice5Refused =
    "\nBegin Job... Data ..\n\rJob at 4.00 %\nAddr - 0x00000100\nPress a key to continue ... ";

// The plan test cuts this before the EDID line; "finishing" must then follow the FPGA's success
// directly.
const std::string kFpgaEdidEnd =
    "\n->Programming FPGA...\n\rJob at 50.20 %\rJob at 100.00 %\nSuccess"
    "\n->Program EDID with  256 bytes...\nSuccess\n\nTotal Time : 0 minutes 1 seconds.\n\n"
    "\nReset Device.\n\nCom port closed.\n\nExit updater.\nPress any key to continue . . . ";

struct Seen {
  std::vector<std::string> steps;  // each new step name, in order
  std::vector<std::string> shown;  // each new Step() text, percentages included
};

// Both lists start with the state before any output, hence the leading "start-up". The tracker is
// looked at only between feeds, so a step that begins and ends inside one chunk is not recorded.
// The chunk must not be 0, or the loop would not advance.
Seen FeedInChunks(StepTracker& t, const std::string& output, size_t chunk) {
  Seen seen{{t.StepName()}, {t.Step()}};
  for (size_t i = 0; i < output.size(); i += chunk) {
    t.Feed(output.substr(i, chunk));
    if (t.StepName() != seen.steps.back()) seen.steps.push_back(t.StepName());
    if (t.Step() != seen.shown.back()) seen.shown.push_back(t.Step());
  }
  return seen;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v)
    if (x == s) return true;
  return false;
}

}  // namespace

TEST(StepTracker, FollowsAFullUpdateWhateverTheChunking) {
  const std::vector<std::string> expected = {"start-up",  "identification", "version check", "Micro",
                                             "device1",   "device5",        "FPGA",          "EDID",
                                             "finishing", "reset",          "closing"};
  // The largest size exceeds the whole text, so everything arrives in a single feed.
  for (size_t chunk : {1u, 7u, 64u, 100000u}) {
    StepTracker t;
    const std::string all =
        kHead + kLookups + kMicro + kDevice1 + kDevice5Start + kDevice5Done + kFpgaEdidEnd;
    const Seen seen = FeedInChunks(t, all, chunk);
    EXPECT_EQ("closing", t.StepName());
    // Larger chunks may pass a step within one read: what counts is where it ends.
    if (chunk <= 7u) {
      EXPECT_EQ(expected, seen.steps) << chunk;
      EXPECT_TRUE(Contains(seen.shown, "Micro 12 %")) << chunk;
      EXPECT_TRUE(Contains(seen.shown, "device1 37 %")) << chunk;
      EXPECT_TRUE(Contains(seen.shown, "FPGA 50 %")) << chunk;
    }
    EXPECT_EQ("HDMI TO 3G-SDI rev.3", t.CardName());
    // Finishing, reset and closing do not count as work, so EDID remains although the current step
    // is "closing".
    EXPECT_EQ("EDID", t.WorkStep());
    EXPECT_FALSE(t.BootProgrammed());
  }
}

// Runs sessions in which some components have no file, fail or are up to date. The expected lists
// must not name a component that was never started, such as device5 in the first case.
TEST(StepTracker, PlanHoldsOnlyTheComponentsWithAFile) {
  struct Case {
    std::string output;
    std::vector<std::string> steps;
  } cases[] = {
      // device1 and the FPGA only: the second driver load is device1's own
      {"\nLooking for Device1 update file.\nFound a.bin.\nLooking for Device5 update file."
       "\nThe Device5 update file cannot be retrieved or opened.\nLooking for FPGA update file.\nFound "
       "f.bin." +
           kDevice1 + kFpgaEdidEnd.substr(0, kFpgaEdidEnd.find("\n->Program EDID")) + "\nReset Device.\n",
       {"start-up", "device1", "FPGA", "finishing", "reset"}},
      // device5 refuses its blocks: its key prompt ends it, the FPGA follows
      {"\nLooking for Device5 update file.\nFound d5.bin.\nLooking for FPGA update file.\nFound f.bin." +
           kDevice5Start + kDevice5Refused + "\n->Programming FPGA...\n\rJob at 100.00 %\nSuccess",
       {"start-up", "device5", "FPGA"}},
      // up to date: nothing programmed, straight to the reset
      {kHead + "\nThe FPGA bitstream is up to date.\nReset Device.\n\nCom port closed.\n",
       {"start-up", "identification", "version check", "reset", "closing"}},
  };
  for (const Case& c : cases) {
    StepTracker t;
    EXPECT_EQ(c.steps, FeedInChunks(t, c.output, 5).steps) << c.output;
  }
}

// The same "SENDING MICRO KERNEL" line as in kMicro counts as the boot ROM step here, because the
// output first says the flash is not programmed. Identification comes afterwards, once the
// firmware is in.
TEST(StepTracker, BlankCardIsProgrammedFromItsBootRom) {
  StepTracker t;
  const std::string out =
      "\nSuccessfully open the com port COM7\nWait...\nUsb device : CP2102.\nFlash is not programmed (BOOT "
      "MODE)."
      "\nMICRO Mode OK...Now starting the FDT program...\n\n->SENDING MICRO KERNEL...\n\rJob at 45.00 %"
      "\rJob at 100 %     \n\rOK\nTime : 0 minutes 50 seconds.\n\nThe firmware was just updated.\n";
  const Seen seen = FeedInChunks(t, out, 3);
  EXPECT_EQ((std::vector<std::string>{"start-up", "Micro (boot ROM)", "identification"}), seen.steps);
  EXPECT_TRUE(Contains(seen.shown, "Micro (boot ROM) 45 %"));
  EXPECT_TRUE(t.BootProgrammed());
  EXPECT_EQ("identification", t.WorkStep());
}

// The port never opened, yet the output still runs through reset and closing. WorkStep keeps the
// place where the run really failed, and the card name stays empty because no banner came.
TEST(StepTracker, FailedStartUpStaysTheWorkStep) {
  StepTracker t;
  t.Feed("\nCannot open the COM9\nReset Device.\n\nCom port closed.\n\nExit updater.\n");
  EXPECT_EQ("closing", t.StepName());
  EXPECT_EQ("start-up", t.WorkStep());
  EXPECT_EQ("", t.CardName());
}
