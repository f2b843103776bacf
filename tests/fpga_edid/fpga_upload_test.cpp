// The bitstream upload against the in-process card on the virtual clock.
#include <gtest/gtest.h>

#include "fpga_edid/fpga_pgm.h"
#include "tests/fpga_edid/upload_rig.h"

namespace {

const std::string kProgramming = "\n->Programming FPGA...\n";
const std::string kStars = "\n/**********************************/\n";

std::string Trailer(uint32_t sent) { return "\nFile Lenght : " + std::to_string(sent) + "\n" + kStars; }

struct Upload {
  bool ok;
  uint32_t elapsed;
};

Upload RunUpload(UploadRig& rig, size_t size, const std::string& name = "fpga.bin", uint32_t seed = 21) {
  EXPECT_TRUE(rig.opened);
  rig.dir.Write(name, PatternBytes(size, seed));
  FpgaPgm fpga(&rig.link);
  const uint32_t start = rig.Now();
  const bool ok = fpga.ProgramFpga(name.c_str());
  const uint32_t elapsed = rig.Now() - start;
  rig.world.Clock().Sleep(20);  // the last CR still on the wire
  return Upload{ok, elapsed};
}

struct SizeCase {
  size_t size;
  uint32_t blockSize;
  std::string progress;
};

class FpgaSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(FpgaSizes, StoresFileAndPrintsProgress) {
  const SizeCase& c = GetParam();
  cardsim::CardConfig config;
  config.fpga.blockSize = c.blockSize;
  UploadRig rig(config);
  const Upload up = RunUpload(rig, c.size);
  EXPECT_TRUE(up.ok);
  EXPECT_EQ(rig.console.out, kProgramming + c.progress + "\nSuccess");
  EXPECT_EQ(rig.console.err, "");
  EXPECT_EQ(rig.Card().fpga.bitstream, rig.dir.ReadBytes("fpga.bin"));
  EXPECT_TRUE(rig.Card().fpga.complete);
  ASSERT_FALSE(rig.Card().firmware.commands.empty());
  EXPECT_EQ(rig.Card().firmware.commands.back(), "#FLASHW " + std::to_string(c.size));
  EXPECT_EQ(rig.Card().fpga.carriageReturns, (c.size + c.blockSize - 1) / c.blockSize);
  EXPECT_EQ(rig.world.Card().ModeName(), "firmware");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FpgaSizes,
    ::testing::Values(SizeCase{1, 1000, "\rJob at 100.00 %"}, SizeCase{32, 1000, "\rJob at 100.00 %"},
                      SizeCase{96, 1000, "\rJob at 100.00 %"}, SizeCase{40, 1000, "\rJob at 100.00 %"},
                      SizeCase{2000, 1000, "\rJob at 50.20 %\rJob at 100.00 %"},
                      SizeCase{2500, 1000, "\rJob at 40.20 %\rJob at 80.20 %\rJob at 100.00 %"},
                      SizeCase{3, 1, "\rJob at 33.53 %\rJob at 66.87 %\rJob at 100.00 %"},
                      SizeCase{1000, 1000, "\rJob at 100.00 %"}));

struct RefuseCase {
  size_t size;
  uint32_t times;  // forced "!" for the second group
  bool ok;
};

class FpgaRefusedGroup : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(FpgaRefusedGroup, ResendsWithRunningChecksum) {
  const RefuseCase& c = GetParam();
  cardsim::CardConfig config;
  config.fpga.refuseGroup = 1;
  config.fpga.refuseGroupTimes = c.times;
  UploadRig rig(config);
  const Upload up = RunUpload(rig, c.size);
  const auto file = rig.dir.ReadBytes("fpga.bin");
  const uint32_t tries = c.ok ? c.times + 1 : static_cast<uint32_t>(FpgaPgm::kMaxGroupRefusals);
  // Every try of the second group goes out again, and the sum runs on over all of them.
  std::vector<uint8_t> wire = Part(file, 0, 32);
  std::vector<uint16_t> sums = {Sum16(file, 0, 32)};
  uint16_t sum = sums[0];
  for (uint32_t t = 0; t < tries; ++t) {
    const auto again = Part(file, 32, c.size);
    wire.insert(wire.end(), again.begin(), again.end());
    sum = static_cast<uint16_t>(sum + Sum16(file, 32, c.size));
    sums.push_back(sum);
  }
  EXPECT_EQ(up.ok, c.ok);
  EXPECT_EQ(rig.Card().fpga.received, wire);
  EXPECT_EQ(rig.Card().fpga.sums, sums);
  if (c.ok) {
    EXPECT_EQ(rig.console.out, kProgramming + "\rJob at 100.00 %\nSuccess");
    EXPECT_EQ(rig.Card().fpga.bitstream, file);
    EXPECT_EQ(rig.Card().fpga.verdicts, "." + std::string(c.times, '!') + ".");
  } else {
    EXPECT_EQ(rig.console.out, kProgramming + Trailer(static_cast<uint32_t>(c.size)));
    EXPECT_EQ(rig.Card().fpga.bitstream, Part(file, 0, 32));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FpgaRefusedGroup,
                         ::testing::Values(RefuseCase{64, 1, true}, RefuseCase{40, 1, true},
                                           RefuseCase{64, FpgaPgm::kMaxGroupRefusals - 1, true},
                                           RefuseCase{64, 1000, false}));

TEST(FpgaRefusedGroup, SixtyFourByteResendSendsSumOfAllNinetySix) {
  cardsim::CardConfig config;
  config.fpga.refuseGroup = 1;
  UploadRig rig(config);
  EXPECT_TRUE(RunUpload(rig, 64).ok);
  const auto f = rig.dir.ReadBytes("fpga.bin");
  ASSERT_EQ(rig.Card().fpga.sums.size(), 3u);
  EXPECT_EQ(rig.Card().fpga.sums[2], static_cast<uint16_t>(Sum16(f, 0, 64) + Sum16(f, 32, 64)));
}

struct BlockCase {
  int64_t block;
  uint32_t group;
  std::string out;
  size_t stored;
};

class FpgaRefusedBlock : public ::testing::TestWithParam<BlockCase> {};

TEST_P(FpgaRefusedBlock, TrailerCountsWholeBlock) {
  const BlockCase& c = GetParam();
  cardsim::CardConfig config;
  config.fpga.refuseBlock = c.block;
  config.fpga.refuseBlockGroup = c.group;
  UploadRig rig(config);
  EXPECT_FALSE(RunUpload(rig, 2000).ok);
  EXPECT_EQ(rig.console.out, c.out);
  EXPECT_EQ(rig.Card().fpga.bitstream, Part(rig.dir.ReadBytes("fpga.bin"), 0, c.stored));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FpgaRefusedBlock,
    ::testing::Values(BlockCase{0, 0, kProgramming + Trailer(1000), 0},
                      BlockCase{1, 5, kProgramming + "\rJob at 50.20 %" + Trailer(2000), 1160},
                      BlockCase{1, 31, kProgramming + "\rJob at 50.20 %" + Trailer(2000), 1992}));

struct AnswerCase {
  const char* name;
  std::string prefix;
  std::string answer;  // empty: the card's own "A<size>S"
  uint32_t blockSize;
  std::string out;
};

class FpgaBlockSizeAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FpgaBlockSizeAnswer, IsCheckedBeforeAnyData) {
  const AnswerCase& c = GetParam();
  cardsim::CardConfig config;
  config.fpga.answerPrefix = c.prefix;
  config.fpga.answer = c.answer;
  config.fpga.blockSize = c.blockSize;
  UploadRig rig(config);
  const Upload up = RunUpload(rig, 3);
  EXPECT_EQ(rig.console.out, c.out);
  const bool ok = c.out.find("Success") != std::string::npos;
  EXPECT_EQ(up.ok, ok);
  EXPECT_EQ(rig.Card().fpga.received.size(), ok ? 3u : 0u);
  EXPECT_LT(up.elapsed, 5000u);
}

const std::string kInvalid = "The answer receive is invalid.\n" + Trailer(0);

INSTANTIATE_TEST_SUITE_P(
    Table, FpgaBlockSizeAnswer,
    ::testing::Values(
        AnswerCase{"NoDigits", "", "AS", 1000, kInvalid}, AnswerCase{"Zero", "", "A0S", 1000, kInvalid},
        AnswerCase{"TooLarge", "", "A2000S", 1000, kInvalid},
        AnswerCase{"JustAbove", "", "A1001S", 1000, kInvalid},
        AnswerCase{"Letter", "", "A1x0S", 1000, kInvalid}, AnswerCase{"TwoA", "", "AA1S", 1000, kInvalid},
        AnswerCase{"ThousandDigits", "", "A" + std::string(999, '0') + "1S", 1000, kInvalid},
        AnswerCase{"JunkFirst", "#?xyS9\r\n", "", 1000, kProgramming + "\rJob at 100.00 %\nSuccess"},
        AnswerCase{"NineHundredNinetyNineDigits", "", "A" + std::string(998, '0') + "2S", 1000,
                   kProgramming + "\rJob at 66.87 %\rJob at 100.00 %\nSuccess"}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(FpgaSilence, AfterCommandTimesOutInAboutFiveSeconds) {
  cardsim::CardConfig config;
  config.fpga.silent = true;
  UploadRig rig(config);
  const Upload up = RunUpload(rig, 100);
  EXPECT_FALSE(up.ok);
  EXPECT_EQ(rig.console.out, "Request timeout.\n" + Trailer(0));
  // The first read of stale input still runs on the link's 100 ms.
  EXPECT_GE(up.elapsed, 100u + 5000u);
  // A few short reads past the deadline at most: a long read time-out would show here.
  EXPECT_LE(up.elapsed, 100u + 5000u + 60u);
  EXPECT_EQ(rig.Card().fpga.announced, 100u);
}

struct SilenceCase {
  size_t size;
  int64_t afterGroups;
  uint32_t counted;
  uint32_t deadlineMs;  // of the block the card falls silent in: its length times 200 ms
};

class FpgaSilentMidway : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(FpgaSilentMidway, EndsAtBlockDeadline) {
  const SilenceCase& c = GetParam();
  cardsim::CardConfig config;
  config.fpga.silentAfterGroups = c.afterGroups;
  UploadRig rig(config);
  const Upload up = RunUpload(rig, c.size);
  EXPECT_FALSE(up.ok);
  EXPECT_NE(rig.console.out.find(Trailer(c.counted)), std::string::npos);
  EXPECT_GE(up.elapsed, c.deadlineMs);
  EXPECT_LE(up.elapsed, c.deadlineMs + 2000u);
}

INSTANTIATE_TEST_SUITE_P(Table, FpgaSilentMidway,
                         ::testing::Values(SilenceCase{64, 0, 64, 12800}, SilenceCase{64, 1, 64, 12800},
                                           SilenceCase{1500, 32, 1500, 100000}));

struct LateCase {
  uint32_t lateMs;
  char blockEnd;
  bool ok;
};

class FpgaBlockEnd : public ::testing::TestWithParam<LateCase> {};

TEST_P(FpgaBlockEnd, AcceptedOnlyWithAInTime) {
  const LateCase& c = GetParam();
  cardsim::CardConfig config;
  config.fpga.lateEnd = cardsim::Ms(c.lateMs);
  config.fpga.blockEnd = c.blockEnd;
  UploadRig rig(config);
  const Upload up = RunUpload(rig, 40);  // deadline 8000 ms
  EXPECT_EQ(up.ok, c.ok);
  EXPECT_EQ(rig.console.out, kProgramming + (c.ok ? "\rJob at 100.00 %\nSuccess" : Trailer(40)));
  EXPECT_EQ(rig.Card().fpga.carriageReturns, c.ok ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FpgaBlockEnd,
                         ::testing::Values(LateCase{0, 'A', true}, LateCase{3000, 'A', true},
                                           LateCase{7500, 'A', true}, LateCase{9000, 'A', false},
                                           LateCase{0, 'X', false}, LateCase{0, '.', false}));

struct NameCase {
  const char* name;
  const char* path;
  bool create;
  std::string out;
};

class FpgaFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FpgaFileName, RefusedBeforePortIsUsed) {
  const NameCase& c = GetParam();
  UploadRig rig;
  if (c.create) rig.dir.Write(c.path, PatternBytes(10, 1));
  FpgaPgm fpga(&rig.link);
  EXPECT_FALSE(fpga.ProgramFpga(c.path));
  EXPECT_EQ(rig.console.out, c.out);
  EXPECT_EQ(rig.Card().link.hostBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FpgaFileName,
    ::testing::Values(NameCase{"Missing", "none.bin", false,
                               "The FPGA update file none.bin cannot be found.\n"},
                      NameCase{"Upper", "FPGA.BIN", true, "The FPGA update file is invalid.\n"},
                      NameCase{"Mixed", "fpga.Bin", true, "The FPGA update file is invalid.\n"},
                      NameCase{"Other", "fpga.mot", true, "The FPGA update file is invalid.\n"},
                      NameCase{"Short", "bin", true, "The FPGA update file is invalid.\n"}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

TEST(FpgaFile, EmptyFileEndsWithTrailerWithoutCommand) {
  UploadRig rig;
  const Upload up = RunUpload(rig, 0);
  EXPECT_FALSE(up.ok);
  EXPECT_EQ(rig.console.out, "The selected file size is 0.\n" + Trailer(0));
  EXPECT_EQ(rig.Card().link.hostBytes, 0u);
}

TEST(FpgaFile, DirectoryNamedBinHasNoSize) {
  UploadRig rig;
  rig.dir.MakeDir("d.bin");
  FpgaPgm fpga(&rig.link);
  EXPECT_FALSE(fpga.ProgramFpga("d.bin"));
#ifdef _WIN32
  EXPECT_EQ(rig.console.out, Trailer(0));
#else
  EXPECT_EQ(rig.console.out, "cannot stat d.bin\nThe selected file size is 0.\n" + Trailer(0));
#endif
  EXPECT_EQ(rig.Card().link.hostBytes, 0u);
}

TEST(FpgaFile, StaleInputBeforeCommandIsDropped) {
  UploadRig rig;
  // An answer left unread must not be taken for the block-size answer.
  rig.link.Write(10, "#FPGAVERS\r", 1);
  rig.world.Clock().Sleep(50);
  EXPECT_TRUE(RunUpload(rig, 40).ok);
  EXPECT_EQ(rig.Card().fpga.bitstream, rig.dir.ReadBytes("fpga.bin"));
}

}  // namespace
