// The VXP status report from the simulated card's answers.
#include <gtest/gtest.h>

#include <string>

#include "tests/vxp/vxp_fixture.h"

namespace {

// Runs ShowStatus against a simulated card and compares the console text with what the card was
// set up to answer. Answers fills the card's configuration, VxpRun supplies card, console and
// ViperPgm, and the tests then read back the captured output and the card's frame count. One
// report costs four query frames and one key read, and it sits between kHead and kTail. The later
// tests cover a silent card, refreshing by key, an answer that changes between reports, and
// damaged bytes on the wire.
const std::string kHead = "\n/********** VXP STATUS ***********/ \n";
const std::string kTail = "\n/******** END OF VXP STATUS ********/ \nPress Enter to refresh or 'Q' to quit ";

cardsim::CardConfig Answers(const char* name, uint16_t type, uint8_t osd, uint8_t config, uint16_t memory,
                            uint16_t osdCal, uint16_t videoCal) {
  cardsim::CardConfig c;
  c.vxp.name = name;
  c.vxp.deviceType = type;
  c.vxp.osdStatus = osd;
  c.vxp.configStatus = config;
  c.vxp.memoryBits = memory;
  c.vxp.osdCalibration = osdCal;
  c.vxp.videoCalibration = videoCal;
  return c;
}

// The whole output is compared, so spacing and line ends count as much as the wording. The type is
// printed in lower-case hex without leading zeros, 0x00AB as GFab. Calibration bit n stands for
// byte n: 0x05 has bits 0 and 2 set, so OSD bytes 0 and 2 pass. The memory word has five bits set
// but four devices read Detected, so not every set bit shows up as a device.
TEST(ShowStatus, ReportForMixedBits) {
  // Word 14 with bits 0, 4, 8, 9 and 15; OSD calibration 0x05; video bits 0, 1, 5 and 8.
  VxpRun run(Answers("ABCDEFGHIJKL", 0x00AB, 5, 2, 0x8311, 0x05, 0x0123));
  run.console.PushKeys("Q");
  EXPECT_TRUE(run.viper.ShowStatus());
  EXPECT_EQ(run.console.out, kHead +
                                 "\nDevice Name         -> ABCDEFGHIJKL"
                                 "\nDevice Type         -> GFab"
                                 "\nOSD Load Status     -> Memory overflow"
                                 "\nConfig Status       -> Configuration complete"
                                 "\nMemory Devices      ->\n\r"
                                 "    Video Memory:  \n"
                                 "           SDRAM 1 Detected"
                                 "           SDRAM 4 Not Detected \n"
                                 "           SDRAM 2 Detected"
                                 "           SDRAM 5 Not Detected\n"
                                 "           SDRAM 3 Not Detected\n"
                                 "    OSD Memory:  \n"
                                 "           SDRAM 1 Not Detected"
                                 "           SDRAM 2 Not Detected\n"
                                 "    Flash Memory:  \n"
                                 "           CS0 Detected"
                                 "           CS4 Detected\n"
                                 "           CS1 Not Detected"
                                 "           CS5 Not Detected\n"
                                 "           CS2 Not Detected"
                                 "               CS6 Not Detected\n"
                                 "           CS3 Not Detected"
                                 "               CS7 Not Detected\n"
                                 "SDRAM Calibration   ->\n\r"
                                 "    OSD : \n"
                                 "           Byte 0 : Passed"
                                 "            Byte 2 : Passed\n"
                                 "           Byte 1 : Not Passed"
                                 "            Byte 3 : Not Passed\n"
                                 "    Video: \n"
                                 "           Byte 0 : Passed"
                                 "            Byte 5 : Passed\n"
                                 "           Byte 1 : Passed"
                                 "            Byte 6 : Not Passed\n"
                                 "           Byte 2 : Not Passed"
                                 "            Byte 7 : Not Passed\n"
                                 "           Byte 3 : Not Passed"
                                 "            Byte 8 : Passed\n"
                                 "           Byte 4 : Not Passed"
                                 "            Byte 9 : Not Passed\n" +
                                 kTail);
  // One frame for each of the four queries, with no retries on a clean line.
  EXPECT_EQ(run.Store().frames, 4u);
}

// Repeating the comparison with all bits set matters because the padding depends on the bit: SDRAM
// 5 ends in "Detected " with a trailing space here, but in "Not Detected" without one above. No
// key is queued, and the empty queue ends the loop after one report.
TEST(ShowStatus, ReportWithEveryBitSet) {
  VxpRun run(Answers("VXP DEVICE 5", 0x1234, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF));
  EXPECT_TRUE(run.viper.ShowStatus());
  EXPECT_EQ(run.console.out, kHead +
                                 "\nDevice Name         -> VXP DEVICE 5"
                                 "\nDevice Type         -> GF1234"
                                 "\nOSD Load Status     -> OSD Load Table OK"
                                 "\nConfig Status       -> Insystem program mode"
                                 "\nMemory Devices      ->\n\r"
                                 "    Video Memory:  \n"
                                 "           SDRAM 1 Detected"
                                 "           SDRAM 4 Detected \n"
                                 "           SDRAM 2 Detected"
                                 "           SDRAM 5 Detected \n"
                                 "           SDRAM 3 Detected\n"
                                 "    OSD Memory:  \n"
                                 "           SDRAM 1 Detected"
                                 "           SDRAM 2 Detected \n"
                                 "    Flash Memory:  \n"
                                 "           CS0 Detected"
                                 "           CS4 Detected\n"
                                 "           CS1 Detected"
                                 "           CS5 Detected\n"
                                 "           CS2 Detected"
                                 "               CS6 Detected\n"
                                 "           CS3 Detected"
                                 "               CS7 Detected \n"
                                 "SDRAM Calibration   ->\n\r"
                                 "    OSD : \n"
                                 "           Byte 0 : Passed"
                                 "            Byte 2 : Passed\n"
                                 "           Byte 1 : Passed"
                                 "            Byte 3 : Passed\n"
                                 "    Video: \n"
                                 "           Byte 0 : Passed"
                                 "            Byte 5 : Passed\n"
                                 "           Byte 1 : Passed"
                                 "            Byte 6 : Passed\n"
                                 "           Byte 2 : Passed"
                                 "            Byte 7 : Passed\n"
                                 "           Byte 3 : Passed"
                                 "            Byte 8 : Passed\n"
                                 "           Byte 4 : Passed"
                                 "            Byte 9 : Passed\n" +
                                 kTail);
}

// OSD codes 0 to 6 and configuration codes 0 to 4 have their own texts. The first code past each
// range, 7 and 5, and the largest byte, 0xFF, must fall back to "Error Unknown".
TEST(ShowStatus, StatusTexts) {
  struct Case {
    uint8_t osd, config;
    const char* osdText;
    const char* configText;
  } cases[] = {
      {0, 0, "OSD Load Table OK", "Insystem program mode"},
      {1, 1, "No load data table entry in configuration info", "Configuration in progress"},
      {2, 2, "Load table corrupted or absent", "Configuration complete"},
      {3, 3, "Load table empty", "Configuration error"},
      {4, 4, "Load table too big", "Firmware incompatible with device type"},
      {5, 2, "Memory overflow", "Configuration complete"},
      {6, 5, "Awaiting trigger of manual OSD bulk load", "Error Unknown"},
      {7, 5, "Error Unknown", "Error Unknown"},
      {0xFF, 0xFF, "Error Unknown", "Error Unknown"},
  };
  for (const auto& c : cases) {
    VxpRun run(Answers("X", 1, c.osd, c.config, 0, 0, 0));
    run.viper.ShowStatus();
    // The string runs from the OSD line into the start of the memory line, so both texts must be
    // complete, in this order and with nothing between them.
    const std::string lines = std::string("\nOSD Load Status     -> ") + c.osdText +
                              "\nConfig Status       -> " + c.configText + "\nMemory Devices";
    EXPECT_NE(run.console.out.find(lines), std::string::npos) << int(c.osd) << " " << int(c.config);
  }
}

// With no answer at all the method returns false but still prints a report, whose fields then show
// zeros: type GF0, status code 0 for both texts, and no memory or calibration bit set.
TEST(ShowStatus, NoAnswerStillPrintsTheReport) {
  cardsim::CardConfig config;
  config.vxp.silent = true;
  VxpRun run(config);
  EXPECT_FALSE(run.viper.ShowStatus());
  const std::string& out = run.console.out;
  const size_t head = out.find(kHead);
  ASSERT_NE(head, std::string::npos);
  std::string timeouts;
  // One unanswered query prints ten retry lines and then the exit line.
  for (int i = 0; i < 10; ++i) timeouts += "\nTimeout. Retry...SendISP\n";
  timeouts += "\nUnable to send command. Exit.SendISP\n";
  // The timeout block appears four times, all of it ahead of the heading, so the four queries are
  // finished before any of the report is printed. A failed query does not stop the ones after it.
  EXPECT_EQ(out.substr(0, head), timeouts + timeouts + timeouts + timeouts);
  const std::string report = out.substr(head);
  // The name field is twelve zero bytes. They are built by count because a string literal would
  // end at the first zero, and the comparison below goes by size for the same reason.
  const std::string name = kHead + "\nDevice Name         -> " + std::string(12, '\0') + "\nDevice Type";
  EXPECT_EQ(report.substr(0, name.size()), name);
  EXPECT_NE(report.find("\nDevice Type         -> GF0\nOSD Load Status     -> OSD Load Table OK"
                        "\nConfig Status       -> Insystem program mode"),
            std::string::npos);
  // " Detected" is also found inside "Not Detected", so this counts all 15 devices: 5 video, 2 OSD
  // and 8 flash. Together with the next count of 15 it shows that none is reported as present.
  EXPECT_EQ(Count(report, " Detected"), 15u);
  EXPECT_EQ(Count(report, "Not Detected"), 15u);
  EXPECT_EQ(Count(report, ": Passed"), 0u);
  // 4 OSD bytes and 10 video bytes. The leading colon keeps the two calibration searches apart,
  // since ": Passed" does not occur in ": Not Passed".
  EXPECT_EQ(Count(report, ": Not Passed"), 14u);
}

// Each report is followed by one key read. Q in either case ends the loop, any other key tried
// here brings a new report, and an empty queue ends it too. So "\r" gives two reports, the second
// ended by the empty queue, and "Qq" gives one and leaves the q unread.
TEST(ShowStatus, KeysRefreshUntilQuit) {
  struct Case {
    std::string keys;
    int reports;
  } cases[] = {
      {"Q", 1}, {"q", 1}, {"\r\rQ", 3}, {" x\nq", 4}, {"", 1}, {"\r", 2}, {"Qq", 1},
  };
  for (const auto& c : cases) {
    VxpRun run;
    run.console.PushKeys(c.keys);
    EXPECT_TRUE(run.viper.ShowStatus());
    EXPECT_EQ(Count(run.console.out, kHead), static_cast<size_t>(c.reports)) << c.keys.size();
    EXPECT_EQ(Count(run.console.out, kTail), static_cast<size_t>(c.reports));
    EXPECT_EQ(run.console.keyReads, c.reports) << "one key per report";
    EXPECT_EQ(run.Store().frames, 4u * static_cast<unsigned>(c.reports)) << "every cycle asks again";
  }
}

TEST(ShowStatus, AChangedAnswerShowsInTheNextReport) {
  VxpRun run(Answers("FIRST NAME  ", 1, 0, 2, 0, 0, 0));
  // The key read comes after the first report; change the card's name in between.
  struct Changer : ConsoleSink {
    CaptureConsole* inner;
    cardsim::VxpConfig* config;
    int keys = 0;
    void Out(const char* t, size_t n) override { inner->Out(t, n); }
    void Err(const char* t, size_t n) override { inner->Err(t, n); }
    void Flush() override {}
    // Called after a report has been printed, so the new name can appear only in the following
    // one. The first call returns Enter to force that second report, the next returns Q to finish.
    int Key() override {
      config->name = "SECOND NAME ";
      return ++keys == 1 ? '\r' : 'Q';
    }
  } changer;
  changer.inner = &run.console;
  changer.config = &run.Config();
  ConsoleSink* previous = SetConsoleSink(&changer);
  EXPECT_TRUE(run.viper.ShowStatus());
  // Restored here because changer is destroyed before run, and the sink must not point to it by
  // then. The check in between is an EXPECT, which does not return early and skip this.
  SetConsoleSink(previous);
  EXPECT_NE(run.console.out.find("-> FIRST NAME  "), std::string::npos);
  EXPECT_NE(run.console.out.find("-> SECOND NAME "), std::string::npos);
  EXPECT_LT(run.console.out.find("-> FIRST NAME  "), run.console.out.find("-> SECOND NAME "));
}

// A damaged answer is not reported as an answer: the run ends as one whose query failed.
TEST(ShowStatus, DamagedAnswerCountsAsNoAnswer) {
  // A clean run measures how many bytes the card sends for one report. The loop below then repeats
  // the run once for each of those positions, counted from 1, with that single byte corrupted.
  uint64_t total = 0;
  {
    VxpRun run;
    run.console.PushKeys("Q");
    ASSERT_TRUE(run.viper.ShowStatus());
    total = run.world.Card().State().link.cardBytes;
  }
  int failed = 0;
  for (uint64_t at = 1; at <= total; ++at) {
    cardsim::CardConfig config;
    config.wire.toHost.corruptAt = at;
    VxpRun run(config);
    run.console.PushKeys("Q");
    const bool answered = run.viper.ShowStatus();
    // Either text shows that the transport noticed the damage, and in that case the result must be
    // false. Runs that print neither are only counted.
    const bool damaged = run.console.out.find("\nBad checksum\n") != std::string::npos ||
                         run.console.out.find("Incompatible reception") != std::string::npos;
    if (damaged) {
      EXPECT_FALSE(answered) << "card byte " << at;
    }
    if (!answered) ++failed;
  }
  // Without this the loop would also pass if the corruption never took effect.
  EXPECT_GT(failed, 0);
}

}  // namespace
