// Driver load and firmware programming against the simulated card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/unopenable_file.h"
#include "tests/vxp/vxp_fixture.h"

namespace {

// Drives ViperPgm's driver load and flash programming against a simulated card and compares what
// the card stored with the files. Each test makes a VxpRun, puts driver files and an image in its
// folder, sets faults through Config, runs ProgramDevice or ProgramImage, then reads the card's
// record in Store: blocks written, mode ranges, micro commands and frames. ProgramDevice loads
// FDriver.bin for device 5 and SFDriver.bin for device 1 before the image; ProgramImage handles
// one file, with device 0 meaning the driver. The 100 bytes past 0x2000 in this driver must not be
// sent.
const std::vector<uint8_t> kDriver = PatternBytes(0x2000 + 100, 7);

// The two drivers have different contents, so a test can tell from the received bytes which one
// was loaded.
void WriteDrivers(const VxpRun& run) {
  run.dir.Write("FDriver.bin", kDriver);
  run.dir.Write("SFDriver.bin", PatternBytes(0x2000, 8));
}

// The part of a driver file that is sent: 0x800 up to 0x2000, 6144 bytes or 384 blocks of 16. The
// file must have at least 0x2000 bytes, or the range runs past its end.
std::vector<uint8_t> DriverPart(const std::vector<uint8_t>& file) {
  return std::vector<uint8_t>(file.begin() + 0x800, file.begin() + 0x2000);
}

// The bytes between the lowest and highest driver address written; empty when no driver block
// arrived.
std::vector<uint8_t> DriverReceived(const cardsim::VxpStore& s) {
  if (s.driverHigh <= s.driverLow) return {};
  return std::vector<uint8_t>(s.driver.begin() + s.driverLow, s.driver.begin() + s.driverHigh);
}

// The console text of the FDriver.bin load as WithoutProgress leaves it, with times shown as T.
// The 8292 is the size of kDriver and changes with it. Device 1's text has one more line break
// before "File Size", so it is spelled out in its own test.
const std::string kDriverLoad5 =
    "\nLoading ISP Driver...\nFile Size : 8292 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
    "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : T.\n";

// The first 256 bytes of a device 5 image are its header and are written last. For 1000 bytes the
// data pass covers 744, which takes 24 blocks of 32 with the last one partly filled; the header
// takes 8 more, 32 in all.
TEST(ProgramDevice, Device5WritesDataThenHeader) {
  VxpRun run;
  WriteDrivers(run);
  const std::vector<uint8_t> image = PatternBytes(1000, 3);  // not a multiple of 32
  run.dir.Write("img5.bin", image);
  const uint32_t start = GetTick();
  EXPECT_TRUE(run.viper.ProgramDevice(5, "img5.bin"));
  const auto& s = run.Store();
  EXPECT_EQ(s.flash5, image);
  EXPECT_TRUE(s.flash1.empty());
  EXPECT_EQ(DriverReceived(s), DriverPart(kDriver));
  EXPECT_EQ(s.driverLow, 0x800u);
  EXPECT_EQ(s.driverCalls, 1u);
  // One letter per micro command: P and R belong to the driver load, A and R to the soft reset
  // after the header, E to the end of the run.
  EXPECT_EQ(s.micro, "PRARE");
  // Data blocks from 256 on, then the eight header blocks.
  ASSERT_EQ(s.writes.size(), 32u);
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(s.writes[i].offset, 256 + 32 * i) << i;
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(s.writes[24 + i].offset, 32 * i) << i;
  ASSERT_EQ(s.modes.size(), 2u);
  // Each pass selects its own range first: 256 + 744 reaches the end of the image, then 0 to 256
  // covers the header.
  EXPECT_EQ(s.modes[0].start, 256u);
  EXPECT_EQ(s.modes[0].length, 744u);
  EXPECT_EQ(s.modes[1].start, 0u);
  EXPECT_EQ(s.modes[1].length, 256u);

  EXPECT_EQ(WithoutProgress(run.console.out),
            kDriverLoad5 +
                "\nProgram img5.bin ...\n\nFile Size : 1000 bytes.\nSetting ISP Mode...\nErasing device..."
                "\nBegin Job... Data ..\n\rJob at 100%\t\t\t\t\n\nSetting ISP Mode..."
                "\nBegin Job... Header...\rJob at 100%\t\t\t\t\nSoft Reset.\n\nTime : T.\n"
                "\nTotal Time : T.\n");
  // 5 s soft reset wait, 1 s driver start, 1 s pause, 20 s erase, 0.5 s settle.
  EXPECT_GE(GetTick() - start, 27500u);
  EXPECT_EQ(run.console.keyReads, 0);
}

TEST(ProgramDevice, HeaderProgressLinesStepEveryBlock) {
  VxpRun run;
  WriteDrivers(run);
  run.dir.Write("img5.bin", PatternBytes(256 + 64, 4));
  ASSERT_TRUE(run.viper.ProgramDevice(5, "img5.bin"));
  // The raw output is used here, since WithoutProgress would take out the very lines under test.
  // Eight header blocks make steps of 12.5 %.
  const std::string& out = run.console.out;
  const size_t header = out.find("\nBegin Job... Header...");
  ASSERT_NE(header, std::string::npos);
  const std::string expected =
      "\nBegin Job... Header...\rJob at 12.50 %\rJob at 25.00 %\rJob at 37.50 %\rJob at 50.00 %"
      "\rJob at 62.50 %\rJob at 75.00 %\rJob at 87.50 %\rJob at 100%\t\t\t\t\nSoft Reset.";
  EXPECT_EQ(out.substr(header, expected.size()), expected);
  // The data pass's figure is the offset over the data length: 256 / 64 and 288 / 64.
  EXPECT_NE(out.find("\nBegin Job... Data ..\n\rJob at 400.00 %\rJob at 450.00 %\rJob at 100%"),
            std::string::npos)
      << out;
}

// Device 1 has no separate header, so one pass runs from offset 0. 777 bytes need 25 blocks, 800
// bytes, which leaves 23 bytes of filler behind the image.
TEST(ProgramDevice, Device1WritesOnePass) {
  VxpRun run;
  WriteDrivers(run);
  const std::vector<uint8_t> image = PatternBytes(777, 5);
  run.dir.Write("fw/../img1.bin", image);
  EXPECT_TRUE(run.viper.ProgramDevice(1, "img1.bin"));
  const auto& s = run.Store();
  EXPECT_EQ(s.flash1, image);
  EXPECT_TRUE(s.flash5.empty());
  EXPECT_EQ(DriverReceived(s), DriverPart(PatternBytes(0x2000, 8)));
  EXPECT_EQ(s.micro, "PRARE");
  EXPECT_EQ(s.beyond, std::vector<uint8_t>(23, 0xFF)) << "the last block is filled as erased flash";
  ASSERT_EQ(s.writes.size(), 25u);
  for (size_t i = 0; i < 25; ++i) EXPECT_EQ(s.writes[i].offset, 32 * i);
  EXPECT_EQ(WithoutProgress(run.console.out),
            "\nLoading ISP Driver...\n\nFile Size : 8192 bytes.\nSoft Reset...\nWaiting 5 sec...\n"
            "\nBegin Job...\n\rJob at 100%\t\t\t\t\nCalling ISP Driver...\n\n\nTime : T.\n"
            "\nProgram img1.bin ...\n\nFile Size : 777 bytes.\nSetting ISP Mode...\nBegin Job..."
            "\rJob at 100%\t\t\t\t\n\nTime : T.\n\nTotal Time : T.\n");
}

// Only devices 1 and 5 get a driver and the micro commands around it; here the one frame sent is
// the refused mode command.
TEST(ProgramDevice, OtherDevicesLoadNoDriver) {
  VxpRun run;
  WriteDrivers(run);
  run.dir.Write("img.bin", PatternBytes(100, 6));
  // The card has no device 2: the single pass's SetISPMode is sent and refused.
  EXPECT_FALSE(run.viper.ProgramDevice(2, "img.bin"));
  EXPECT_EQ(run.Store().driverWrites, 0u);
  EXPECT_EQ(run.Store().driverCalls, 0u);
  EXPECT_EQ(run.Store().micro, "");
  EXPECT_EQ(run.Store().frames, 1u);
  const std::string head = "\nProgram img.bin ...\n\nFile Size : 100 bytes.\nSetting ISP Mode...\nNACK";
  EXPECT_EQ(run.console.out.substr(0, head.size()), head);
}

// The name must end in ".bin" in lower case, so the first two files and "bin" are refused although
// they exist. A missing file gets the same text. The 255-byte file is one byte short of the header
// and has a message of its own. Every refusal comes before any traffic and waits for a key.
TEST(ProgramDevice, RefusesBadPaths) {
  struct Case {
    const char* path;
    const char* out;
  } cases[] = {
      {"img.BIN", "\nThe Device5 update file img.BIN is invalid.\nPress a key to continue ... "},
      {"img.bin.old", "\nThe Device5 update file img.bin.old is invalid.\nPress a key to continue ... "},
      {"missing.bin", "\nThe Device5 update file missing.bin is invalid.\nPress a key to continue ... "},
      {"bin", "\nThe Device5 update file bin is invalid.\nPress a key to continue ... "},
      {"short.bin",
       "\nThe Device5 update file short.bin is shorter than its 256-byte header."
       "\nPress a key to continue ... "},
  };
  for (const auto& c : cases) {
    VxpRun run;
    WriteDrivers(run);
    run.dir.Write("img.BIN", PatternBytes(512));
    run.dir.Write("img.bin.old", PatternBytes(512));
    run.dir.Write("bin", PatternBytes(512));
    run.dir.Write("short.bin", PatternBytes(255));
    run.console.PushKeys("x");
    EXPECT_FALSE(run.viper.ProgramDevice(5, c.path)) << c.path;
    EXPECT_EQ(run.console.out, c.out);
    EXPECT_EQ(run.console.keyReads, 1);
    EXPECT_EQ(run.Store().frames, 0u) << "nothing sent";
    EXPECT_EQ(run.Store().micro, "");
  }
}

// An image that exists but cannot be opened is no empty image: the open failure is
// what is reported. A socket on POSIX; on Windows a file another handle holds unshared.
TEST(ProgramDevice, ImageThatCannotBeOpenedSaysSo) {
  VxpRun run;
  WriteDrivers(run);
  UnopenableFile image("img5.bin");
  // Without this check, a file that could not be set up would look like a fault in ProgramDevice.
  ASSERT_TRUE(image.Ready());
  run.console.PushKeys("x");
  EXPECT_FALSE(run.viper.ProgramDevice(5, "img5.bin"));
  EXPECT_EQ(run.console.out, "\nUnable to open file : img5.bin\nPress a key to continue ... ");
  EXPECT_EQ(run.Store().frames, 0u) << "nothing sent";
}

// After a refused block the code asks for the mode status, selects the rest of the range and goes
// on from the same block. The image ends at 0x1100, so a refusal at 0x1000 leaves 0x100 to select.
// The three modes are the data pass, this recovery and the header pass.
TEST(ProgramDevice, RefusedBlockIsReselectedAtItsOffset) {
  VxpRun run;
  WriteDrivers(run);
  run.Config().nackOnceAt = 0x1000;
  const std::vector<uint8_t> image = PatternBytes(0x1100, 9);
  run.dir.Write("img5.bin", image);
  EXPECT_TRUE(run.viper.ProgramDevice(5, "img5.bin"));
  const auto& s = run.Store();
  EXPECT_EQ(s.flash5, image);
  ASSERT_EQ(s.modes.size(), 3u);
  EXPECT_EQ(s.modes[1].start, 0x1000u);
  EXPECT_EQ(s.modes[1].length, 0x100u);
  const std::string out = WithoutProgress(run.console.out);
  EXPECT_NE(out.find("\nNACK received. Retry ... \n"
                     "0xf501 "),
            std::string::npos);
  EXPECT_NE(out.find("\nISP Mode Status Request ...0x0632 0x0000 0xf9ce \n0x1632 0x0005 0x0100 0xe8c9 \n"
                     "\nAddr - 0x00001000\nSetting ISP Mode..."),
            std::string::npos)
      << out;
}

// The data pass starts at 256, so offset 0x40 is met only in the header pass. The recovery selects
// what is left of the header, 0x100 - 0x40 = 0xC0, and prints neither the status words nor an
// address line.
TEST(ProgramDevice, HeaderRecoveryPrintsOnlyTheStatusLine) {
  VxpRun run;
  WriteDrivers(run);
  run.Config().nackOnceAt = 0x40;
  const std::vector<uint8_t> image = PatternBytes(512, 10);
  run.dir.Write("img5.bin", image);
  EXPECT_TRUE(run.viper.ProgramDevice(5, "img5.bin"));
  EXPECT_EQ(run.Store().flash5, image);
  ASSERT_EQ(run.Store().modes.size(), 3u);
  EXPECT_EQ(run.Store().modes[2].start, 0x40u);
  EXPECT_EQ(run.Store().modes[2].length, 0xC0u);
  const std::string& out = run.console.out;
  EXPECT_NE(out.find("\nISP Mode Status Request ...\nSetting ISP Mode..."), std::string::npos) << out;
  EXPECT_EQ(out.find("\nAddr - "), std::string::npos);
}

// A block gets one try and six more, each after selecting the mode again: seven refusals, six
// selections. The device 5 case fails in the data pass at 0x140, the device 1 case in its single
// pass, which prints no address line.
TEST(ProgramDevice, BlockRefusedASeventhTimeFails) {
  struct Case {
    uint16_t device;
    uint32_t at;
    const char* reselect;
  } cases[] = {
      {5, 0x140, "\nAddr - 0x00000140\nSetting ISP Mode...\nNACK received"},
      {1, 0x40, "\nSetting ISP Mode...\n\nNACK received"},
  };
  for (const auto& c : cases) {
    VxpRun run;
    WriteDrivers(run);
    run.Config().nackAlwaysAt = c.at;
    run.dir.Write("img.bin", PatternBytes(1024, 11));
    run.console.PushKeys(" ");
    EXPECT_FALSE(run.viper.ProgramDevice(c.device, "img.bin"));
    const std::string& out = run.console.out;
    EXPECT_EQ(Count(out, "\nNACK received. Retry ... \n0xf501 "), 7u) << c.device;
    EXPECT_EQ(Count(out, c.reselect), 6u) << c.device;
    // Programming never skips over a refused block: nothing at or beyond its offset is stored.
    for (const auto& w : run.Store().writes) EXPECT_LT(w.offset, c.at);
    EXPECT_EQ(run.Store().micro, "PR") << "no reset pair, no =ME";
    const std::string tail = "\nTime : T.\n\nPress a key to continue ... ";
    const std::string plain = WithoutProgress(out);
    EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail) << c.device;
    EXPECT_EQ(run.console.keyReads, 1);
  }
}

// The status answer names device 1 while device 5 was selected. The run ends right after the
// erase, with no retry and no block written.
TEST(ProgramDevice, WrongDeviceAfterTheEraseStopsAtOnce) {
  VxpRun run;
  WriteDrivers(run);
  run.Config().statusDevice = 1;
  run.dir.Write("img5.bin", PatternBytes(512));
  EXPECT_FALSE(run.viper.ProgramDevice(5, "img5.bin"));
  const std::string plain = WithoutProgress(run.console.out);
  const std::string tail = "\nErasing device...\nDevice not setted !\nPress a key to continue ... ";
  EXPECT_EQ(plain.substr(plain.size() - tail.size()), tail);
  EXPECT_TRUE(run.Store().writes.empty());
}

// The outcome depends on when the refusal comes. R is refused during the driver load, before any
// image block; A is refused after the image has been written, and the run still fails.
TEST(ProgramDevice, RefusedMicroCommandFailsTheRun) {
  struct Case {
    const char* refuse;
    std::string micro;
    std::string tail;
  } cases[] = {
      {"R", "PR",
       "\nSoft Reset...\nInvalid command from micro ...\n=MR\r\n\nfailed send command."
       "\nTime : T.\n\nPress a key to continue ... "},
      {"A", "PRA",
       "\nSoft Reset.\nInvalid command from micro ...\n=MA\r\n\nfailed send command."
       "\nTime : T.\n\nPress a key to continue ... "},
      {"E", "PRARE",
       "\nSoft Reset.\n\nTime : T.\n\nInvalid command from micro ...\n=ME\r\n"
       "\nfailed send command.\nTotal Time : T.\n"},
  };
  for (const auto& c : cases) {
    VxpRun run;
    WriteDrivers(run);
    run.Config().microRefuse = c.refuse;
    run.dir.Write("img5.bin", PatternBytes(300));
    // A refused =ME comes last, after the image and the reset, so its message is printed but the
    // result stays true.
    EXPECT_EQ(run.viper.ProgramDevice(5, "img5.bin"), std::string(c.refuse) == "E") << c.refuse;
    EXPECT_EQ(run.Store().micro, c.micro);
    const std::string plain = WithoutProgress(run.console.out);
    ASSERT_GE(plain.size(), c.tail.size());
    EXPECT_EQ(plain.substr(plain.size() - c.tail.size()), c.tail) << c.refuse;
  }
}

// The limit lies between 19 and 22 s for device 5 and between 14 and 17 s for device 1; the test
// does not fix it more closely.
TEST(ProgramDevice, EraseAnswerMustComeWithinTheWait) {
  struct Case {
    uint16_t device;
    uint32_t eraseMs;
    bool ok;
  } cases[] = {
      {5, 19000, true},
      {5, 22000, false},
      {1, 14000, true},
      {1, 17000, false},
  };
  for (const auto& c : cases) {
    VxpRun run;
    WriteDrivers(run);
    run.Config().eraseDelay = cardsim::Ms(c.eraseMs);
    const std::vector<uint8_t> image = PatternBytes(400, 12);
    run.dir.Write("img.bin", image);
    EXPECT_EQ(run.viper.ProgramDevice(c.device, "img.bin"), c.ok) << c.eraseMs;
    if (c.ok) {
      EXPECT_EQ(c.device == 5 ? run.Store().flash5 : run.Store().flash1, image);
    }
  }
}

// A driver file without one whole block loads nothing: calling it would run whatever the
// VXP's RAM holds.
TEST(ProgramImage, DriverWithoutABlockIsRefusedBeforeAnyFrame) {
  // An empty file, one that ends where the driver code would start, and one with 15 bytes of code,
  // a byte short of a block.
  for (size_t size : {size_t{0}, size_t{0x800}, size_t{0x80F}}) {
    VxpRun run;
    run.dir.Write("FDriver.bin", PatternBytes(size));
    EXPECT_EQ(run.viper.ProgramImage("FDriver.bin", 0), -1) << size;
    EXPECT_EQ(run.Store().driverWrites, 0u) << size;
    EXPECT_EQ(run.Store().driverCalls, 0u) << size;
    EXPECT_EQ(run.Store().frames, 0u) << size;
    EXPECT_EQ(run.console.out, "\nFile Size : " + std::to_string(size) +
                                   " bytes.\nThe ISP driver FDriver.bin holds no driver code.")
        << size;
  }
}

// Blocks are counted from 0x800 to the end of the file or 0x2000, whichever comes first, and a
// partial block is dropped: 0x81F has 31 bytes of code, so one block of 16 goes out.
TEST(ProgramImage, DriverSendsWholeBlocksUpTo0x2000) {
  struct Case {
    size_t size;
    uint32_t blocks;
  } cases[] = {
      {0x2000, 384}, {0x3000, 384}, {0x810, 1}, {0x81F, 1}, {0x1000, 128},
  };
  for (const auto& c : cases) {
    VxpRun run;
    const std::vector<uint8_t> file = PatternBytes(c.size, 13);
    run.dir.Write("FDriver.bin", file);
    EXPECT_EQ(run.viper.ProgramImage("FDriver.bin", 0), 0);
    EXPECT_EQ(run.Store().driverWrites, c.blocks) << c.size;
    EXPECT_EQ(run.Store().driverCalls, 1u) << c.size;
    const std::vector<uint8_t> sent(file.begin() + 0x800, file.begin() + 0x800 + 16 * c.blocks);
    EXPECT_EQ(DriverReceived(run.Store()), sent) << c.size;
  }
}

// The result 0 is also that of a completed load, so it does not show that anything was written.
TEST(ProgramImage, UnknownDeviceSendsNothing) {
  VxpRun run;
  run.dir.Write("img.bin", PatternBytes(64));
  EXPECT_EQ(run.viper.ProgramImage("img.bin", 6), 0);
  EXPECT_EQ(run.console.out, "\nFile Size : 64 bytes.\n\nTime : 0 minutes 0 seconds.\n");
  EXPECT_EQ(run.Store().frames, 0u);
}

TEST(ProgramImage, ShortDevice5ImageSendsNothing) {
  VxpRun run;
  // The driver is marked as running by hand, so a missing driver cannot be the cause of the
  // refusal; the length check alone is tested.
  run.Store().driverRunning = true;
  run.dir.Write("img.bin", PatternBytes(200));
  EXPECT_EQ(run.viper.ProgramImage("img.bin", 5), -1);
  EXPECT_EQ(run.console.out,
            "\nFile Size : 200 bytes.\nImage too short: 200 bytes, its header alone takes 256."
            "\nTime : 0 minutes 0 seconds.\n");
  EXPECT_EQ(run.Store().frames, 0u);
}

TEST(ProgramImage, MissingFile) {
  VxpRun run;
  // ProgramImage reports the failure and returns; the key prompt seen in the ProgramDevice tests
  // is not part of it.
  EXPECT_EQ(run.viper.ProgramImage("FDriver.bin", 0), -1);
  EXPECT_EQ(run.console.out, "\nUnable to open file : FDriver.bin");
}

// One bit flipped in any byte the card sends while the blocks go out, a refusal among
// them: the run either fails or leaves the flash equal to the image. A refusal taken
// for an acceptance would leave a hole and report success.
TEST(ProgramDevice, FlippedBitInAnyAnswerNeverLeavesAHoleBehindASuccess) {
  const std::vector<uint8_t> image = PatternBytes(256, 12);
  // One whole device 1 run with the given card byte damaged, and with the block at 0x40 refused
  // once so that a refusal is among the answers. The card's byte count is handed back only when
  // asked for.
  auto run = [&](uint64_t corruptAt, uint64_t* cardBytes) {
    cardsim::CardConfig config;
    config.vxp.nackOnceAt = 0x40;
    config.wire.toHost.corruptAt = corruptAt;
    VxpRun r(config);
    WriteDrivers(r);
    r.dir.Write("img1.bin", image);
    // Failed runs stop at a key prompt, so keys are laid in beforehand.
    r.console.PushKeys(std::string(4, ' '));
    const bool ok = r.viper.ProgramDevice(1, "img1.bin");
    if (cardBytes) *cardBytes = r.world.Card().State().link.cardBytes;
    struct {
      bool ok;
      bool holds;
      bool damaged;
    } o{ok, r.Store().flash1 == image, r.console.out.find("\nBad checksum\n") != std::string::npos};
    return o;
  };
  uint64_t total = 0;
  // The undamaged run has to succeed, and it gives the number of bytes the card sends, which
  // places the sweep.
  ASSERT_TRUE(run(0, &total).ok);
  // The blocks' answers come last, after the driver load's.
  const uint64_t from = total > 220 ? total - 220 : 1;
  int recovered = 0;
  for (uint64_t at = from; at <= total; ++at) {
    const auto o = run(at, nullptr);
    // A failed run is acceptable whatever the flash holds; a success must leave it equal to the
    // image.
    EXPECT_TRUE(!o.ok || o.holds) << "card byte " << at;
    if (o.ok && o.damaged) ++recovered;
  }
  // If every damaged run simply failed, the check in the loop would hold without testing recovery,
  // so at least one must succeed after a bad checksum.
  EXPECT_GT(recovered, 0) << "no damaged answer was re-sent and recovered";
}

}  // namespace
