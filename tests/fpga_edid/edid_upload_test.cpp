// The EDID upload against the in-process card on the virtual clock.
#include <gtest/gtest.h>

#include "fpga_edid/edid_pgm.h"
#include "tests/fpga_edid/upload_rig.h"

namespace {

const std::string kFailure = "Unable to write EDID information \n\nPress any key to continue\n";
const std::string kTime = "\nTotal Time : 0 minutes 0 seconds.\n\n";

std::string Starting(size_t n) { return "\n->Program EDID with  " + std::to_string(n) + " bytes...\n"; }

struct Upload {
  bool ok;
  uint32_t elapsed;
};

Upload RunEdid(UploadRig& rig, const std::vector<uint8_t>& content, const char* name = "edid.bin") {
  EXPECT_TRUE(rig.opened);
  rig.dir.Write(name, content);
  EdidPgm edid(&rig.link);
  const uint32_t start = rig.Now();
  const bool ok = edid.ProgramEdid(name);
  return Upload{ok, rig.Now() - start};
}

struct GoodCase {
  const char* name;
  size_t size;
  std::string beforeDot;
  std::string command;
};

class EdidSizes : public ::testing::TestWithParam<GoodCase> {};

TEST_P(EdidSizes, StoresFile) {
  const GoodCase& c = GetParam();
  cardsim::CardConfig config;
  config.edid.beforeDot = c.beforeDot;
  UploadRig rig(config);
  const auto content = PatternBytes(c.size, 31);
  const Upload up = RunEdid(rig, content);
  EXPECT_TRUE(up.ok);
  EXPECT_EQ(rig.console.out, Starting(c.size) + "Success\n" + kTime);
  EXPECT_EQ(rig.console.keyReads, 0);
  EXPECT_EQ(rig.Card().edid.edid, rig.dir.ReadBytes("edid.bin"));
  EXPECT_EQ(rig.Card().edid.checksum, Sum16(content, 0, content.size()) & 0xFF);
  ASSERT_FALSE(rig.Card().firmware.commands.empty());
  EXPECT_EQ(rig.Card().firmware.commands.back(), c.command);
  EXPECT_EQ(rig.world.Card().ModeName(), "firmware");
  EXPECT_GE(up.elapsed, 500u);
}

INSTANTIATE_TEST_SUITE_P(Table, EdidSizes,
                         ::testing::Values(GoodCase{"One", 128, "", "#EDID 1"},
                                           GoodCase{"Two", 256, "", "#EDID 2"},
                                           GoodCase{"OtherByteFirst", 128, "x", "#EDID 1"},
                                           GoodCase{"TildeFirst", 256, "~S", "#EDID 2"}),
                         [](const ::testing::TestParamInfo<GoodCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(EdidChecksum, SumIsTakenModulo256) {
  UploadRig rig;
  std::vector<uint8_t> content(256, 0);
  content[0] = 0xFF;
  content[200] = 0xF4;  // 0x1F3 in all
  EXPECT_TRUE(RunEdid(rig, content).ok);
  EXPECT_EQ(rig.Card().edid.checksum, 0xF3);
  EXPECT_EQ(rig.Card().edid.edid, content);
}

class EdidWrongSize : public ::testing::TestWithParam<size_t> {};

TEST_P(EdidWrongSize, RefusedBeforeCommand) {
  UploadRig rig;
  const Upload up = RunEdid(rig, PatternBytes(GetParam(), 5));
  EXPECT_FALSE(up.ok);
  EXPECT_EQ(rig.console.out, "\nError only file of 128 or 256 bytes can be read\n" + kFailure);
  EXPECT_EQ(rig.console.keyReads, 1);
  EXPECT_EQ(rig.Card().link.hostBytes, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, EdidWrongSize, ::testing::Values(129, 0, 1000, 1, 127, 255, 257, 300, 301));

struct FaultCase {
  const char* name;
  cardsim::EdidConfig config;
  std::string out;
  int keyReads;
  uint32_t minElapsed;
  bool stored;
};

cardsim::EdidConfig With(void (*edit)(cardsim::EdidConfig&)) {
  cardsim::EdidConfig c;
  edit(c);
  return c;
}

class EdidCardFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EdidCardFaults, EndAsExpected) {
  const FaultCase& c = GetParam();
  cardsim::CardConfig config;
  config.edid = c.config;
  UploadRig rig(config);
  rig.console.PushKeys("k");
  const Upload up = RunEdid(rig, PatternBytes(128, 9));
  EXPECT_FALSE(up.ok);
  EXPECT_EQ(rig.console.out, c.out);
  EXPECT_EQ(rig.console.keyReads, c.keyReads);
  EXPECT_GE(up.elapsed, c.minElapsed);
  EXPECT_LE(up.elapsed, c.minElapsed + 1000u);
  EXPECT_EQ(rig.Card().edid.edid.empty(), !c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdidCardFaults,
    ::testing::Values(FaultCase{"Error", With([](cardsim::EdidConfig& e) { e.forceError = true; }),
                                Starting(128) + "Failed\n" + kTime, 0, 500, false},
                      // The card stored it, but without its "~" the upload cannot count as done.
                      FaultCase{"NoTilde", With([](cardsim::EdidConfig& e) { e.noTilde = true; }),
                                Starting(128) + kFailure, 1, 500 + 5000, true},
                      FaultCase{"Silent", With([](cardsim::EdidConfig& e) { e.silent = true; }),
                                Starting(128) + kFailure, 1, 500 + 5000, false},
                      FaultCase{"SilentMidway", With([](cardsim::EdidConfig& e) { e.silentAfterBytes = 60; }),
                                Starting(128) + kFailure, 1, 500 + 5000, false}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

struct NameCase {
  const char* name;
  const char* path;
  bool create;
  std::string out;
};

class EdidFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EdidFileName, RefusedBeforePortIsTouched) {
  const NameCase& c = GetParam();
  UploadRig rig;
  if (c.create) rig.dir.Write(c.path, PatternBytes(128, 1));
  // Pending input stays unread: the port is not used at all.
  rig.link.Write(10, "#FPGAVERS\r", 1);
  rig.world.Clock().Sleep(50);
  EdidPgm edid(&rig.link);
  EXPECT_FALSE(edid.ProgramEdid(c.path));
  EXPECT_EQ(rig.console.out, c.out + kFailure);
  EXPECT_EQ(rig.console.keyReads, 1);
  EXPECT_EQ(rig.Card().link.hostBytes, 10u);
  char buf[32] = {};
  EXPECT_EQ(rig.link.Read(sizeof buf, buf, 0), 15);  // still at the link's 100 ms, answer intact
}

INSTANTIATE_TEST_SUITE_P(
    Table, EdidFileName,
    ::testing::Values(NameCase{"Upper", "EDID.BIN", true, "The EDID update file is invalid.\n"},
                      NameCase{"Mixed", "edid.bIn", true, "The EDID update file is invalid.\n"},
                      NameCase{"Short", "bin", true, "The EDID update file is invalid.\n"},
                      NameCase{"Missing", "none.bin", false,
                               "The EDID update file none.bin cannot be found.\n"}),
    [](const ::testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

TEST(EdidFile, StaleInputIsDiscardedFirst) {
  UploadRig rig;
  rig.link.Write(10, "#FPGAVERS\r", 1);
  rig.world.Clock().Sleep(50);
  const auto content = PatternBytes(128, 13);
  EXPECT_TRUE(RunEdid(rig, content).ok);
  EXPECT_EQ(rig.Card().edid.edid, content);
  // The stale answer was read and thrown away, never taken for a "." of the card.
  EXPECT_EQ(rig.console.out, Starting(128) + "Success\n" + kTime);
}

TEST(EdidFile, DirectoryCannotBeRead) {
  UploadRig rig;
  rig.dir.MakeDir("d.bin");
  EdidPgm edid(&rig.link);
  EXPECT_FALSE(edid.ProgramEdid("d.bin"));
  // Opened or not, a directory gives no 128 or 256 bytes.
#ifdef _WIN32
  EXPECT_EQ(rig.console.out, "/nFile load error\n" + kFailure);
#else
  EXPECT_EQ(rig.console.out, "\nError only file of 128 or 256 bytes can be read\n" + kFailure);
#endif
  EXPECT_EQ(rig.Card().link.hostBytes, 0u);
}

}  // namespace
