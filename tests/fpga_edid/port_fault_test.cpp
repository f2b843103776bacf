// Failures of the port itself during the bitstream and EDID uploads.
#include <gtest/gtest.h>

#include "fpga_edid/edid_pgm.h"
#include "fpga_edid/fpga_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/scripted_port.h"
#include "tests/support/work_dir.h"

namespace {

const std::string kTrailerStars = "\n/**********************************/\n";
const std::string kEdidFailure = "Unable to write EDID information \n\nPress any key to continue\n";

// Writes of a 40-byte upload: 0 command, 1..32 first group, 33/34 its sum,
// 35..42 second group, 43/44 its sum, 45 the CR.
std::string FpgaAnswer(size_t index, uint8_t) {
  if (index == 0) return "A1000S";
  if (index == 34) return ".";
  if (index == 44) return ".A";
  return "";
}

struct FpgaFault {
  const char* name;
  int failWrite;
  int failFrom;
  size_t writes;  // write calls made in all
  std::string out;
};

class FpgaPortFaults : public ::testing::TestWithParam<FpgaFault> {};

TEST_P(FpgaPortFaults, EndsAsExpected) {
  const FpgaFault& c = GetParam();
  WorkDir dir;
  dir.Write("f.bin", PatternBytes(40, 4));
  CaptureConsole console;
  ScriptedLink line;
  line.script->answer = FpgaAnswer;
  line.script->failWrite = c.failWrite;
  line.script->failWritesFrom = c.failFrom;
  line.script->error = 5;
  FpgaPgm fpga(&line.link);
  const bool ok = fpga.ProgramFpga("f.bin");
  EXPECT_EQ(ok, c.out.find("Success") != std::string::npos);
  EXPECT_EQ(console.out, c.out);
  EXPECT_EQ(line.script->writes.size(), c.writes);
  EXPECT_EQ(line.script->writes[0], "#FLASHW 40\r");
}

const std::string kProgramming = "\n->Programming FPGA...\n";
const std::string kFailed = "Failed to write data : error 5\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FpgaPortFaults,
    ::testing::Values(
        FpgaFault{"None", -1, -1, 46, kProgramming + "\rJob at 100.00 %\nSuccess"},
        FpgaFault{"Command", 0, -1, 1, kFailed + "\nFile Lenght : 0\n" + kTrailerStars},
        FpgaFault{"DataByte", 5, -1, 6, kProgramming + kFailed + "\nFile Lenght : 40\n" + kTrailerStars},
        FpgaFault{"SumHigh", 33, -1, 35, kProgramming + kFailed + "\nFile Lenght : 40\n" + kTrailerStars},
        FpgaFault{"SumBoth", -1, 33, 35,
                  kProgramming + kFailed + kFailed + "\nFile Lenght : 40\n" + kTrailerStars},
        FpgaFault{"LastByte", 42, -1, 43, kProgramming + kFailed + "\nFile Lenght : 40\n" + kTrailerStars},
        FpgaFault{"BlockCr", 45, -1, 46, kProgramming + kFailed + "\nFile Lenght : 40\n" + kTrailerStars}),
    [](const ::testing::TestParamInfo<FpgaFault>& i) { return std::string(i.param.name); });

TEST(FpgaPort, RefusedTimeoutEndsBeforeAnyWrite) {
  WorkDir dir;
  dir.Write("f.bin", PatternBytes(40, 4));
  CaptureConsole console;
  ScriptedLink line;
  line.script->refuseTimeouts = true;
  line.script->error = 87;
  FpgaPgm fpga(&line.link);
  EXPECT_FALSE(fpga.ProgramFpga("f.bin"));
  EXPECT_EQ(console.out, "Failed to set timeout : error 87\n");
  EXPECT_TRUE(line.script->writes.empty());
}

TEST(FpgaPort, SetsItsOwnShortReadTimeout) {
  WorkDir dir;
  dir.Write("f.bin", PatternBytes(40, 4));
  CaptureConsole console;
  ScriptedLink line;
  line.script->answer = FpgaAnswer;
  FpgaPgm fpga(&line.link);
  EXPECT_TRUE(fpga.ProgramFpga("f.bin"));
  ASSERT_EQ(line.script->readTimeouts.size(), 2u);
  // docs/protocol.md promises 20 ms, so the figure is written out here.
  EXPECT_EQ(line.script->readTimeouts[1], 20u);
}

// Writes of a 128-byte upload: 0 command, 1..128 data, 129 checksum.
std::string EdidAnswer(size_t index, uint8_t) {
  if (index >= 1 && index <= 128) return ".";
  if (index == 129) return "~S";
  return "";
}

struct EdidFault {
  const char* name;
  int failWrite;
  size_t writes;
  std::string out;
};

class EdidPortFaults : public ::testing::TestWithParam<EdidFault> {};

TEST_P(EdidPortFaults, EndsAsExpected) {
  const EdidFault& c = GetParam();
  WorkDir dir;
  dir.Write("e.bin", PatternBytes(128, 4));
  CaptureConsole console;
  ScriptedLink line;
  line.script->answer = EdidAnswer;
  line.script->failWrite = c.failWrite;
  EdidPgm edid(&line.link);
  const uint32_t start = line.script->clock.now;
  const bool ok = edid.ProgramEdid("e.bin");
  EXPECT_EQ(ok, c.out.find("Success") != std::string::npos);
  EXPECT_EQ(console.out, c.out);
  EXPECT_EQ(console.keyReads, ok ? 0 : 1);
  EXPECT_EQ(line.script->writes.size(), c.writes);
  EXPECT_EQ(line.script->writes[0], "#EDID 1\r");
  ASSERT_FALSE(line.script->readTimeouts.empty());
  EXPECT_EQ(line.script->readTimeouts.back(), 50u);
  if (c.writes > 1) {
    // The data follow the command only after half a second.
    EXPECT_GE(line.script->writeTimes[1] - line.script->writeTimes[0], 500u);
  }
  if (c.failWrite == 129) {
    EXPECT_GE(line.script->clock.now - start, 500u + 5000u);
  }
}

const std::string kEdidStart = "\n->Program EDID with  128 bytes...\n";

INSTANTIATE_TEST_SUITE_P(
    Table, EdidPortFaults,
    ::testing::Values(EdidFault{"None", -1, 130,
                                kEdidStart + "Success\n\nTotal Time : 0 minutes 0 seconds.\n\n"},
                      EdidFault{"Command", 0, 1, kEdidStart + kEdidFailure},
                      EdidFault{"DataByte", 3, 4, kEdidStart + kEdidFailure},
                      // The checksum write's result is not looked at; the missing "~" ends it.
                      EdidFault{"Checksum", 129, 130, kEdidStart + kEdidFailure}),
    [](const ::testing::TestParamInfo<EdidFault>& i) { return std::string(i.param.name); });

struct ChatterCase {
  uint32_t noise;
  bool ok;
  int seconds;  // the total time, noise and the half second before the data included
};

class EdidChatter : public ::testing::TestWithParam<ChatterCase> {};

TEST_P(EdidChatter, NoiseIsDrainedForAtMostFiveSeconds) {
  const ChatterCase& c = GetParam();
  WorkDir dir;
  dir.Write("e.bin", PatternBytes(128, 4));
  CaptureConsole console;
  ScriptedLink line;
  line.script->answer = EdidAnswer;
  line.script->chatter = c.noise;
  EdidPgm edid(&line.link);
  const uint32_t start = line.script->clock.now;
  EXPECT_EQ(edid.ProgramEdid("e.bin"), c.ok);
  if (c.ok) {
    EXPECT_EQ(console.out, kEdidStart + "Success\n\nTotal Time : 0 minutes " + std::to_string(c.seconds) +
                               " seconds.\n\n");
    EXPECT_EQ(line.script->chatter, 0u);
  } else {
    EXPECT_EQ(console.out, kEdidFailure);
    EXPECT_TRUE(line.script->writes.empty());
    EXPECT_GE(line.script->clock.now - start, 5000u);
    EXPECT_LE(line.script->clock.now - start, 5010u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EdidChatter,
                         ::testing::Values(ChatterCase{300, true, 0}, ChatterCase{4900, true, 5},
                                           ChatterCase{100000, false, 0}));

TEST(EdidPort, RefusedTimeoutTakesFailureEnding) {
  WorkDir dir;
  dir.Write("e.bin", PatternBytes(128, 4));
  CaptureConsole console;
  ScriptedLink line;
  line.script->refuseTimeouts = true;
  line.script->error = 87;
  EdidPgm edid(&line.link);
  EXPECT_FALSE(edid.ProgramEdid("e.bin"));
  EXPECT_EQ(console.out, "Failed to set timeout : error 87\n" + kEdidFailure);
  EXPECT_EQ(console.keyReads, 1);
  EXPECT_TRUE(line.script->writes.empty());
}

}  // namespace
