// Firmware verify against the simulated card's flash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scripted_port.h"
#include "tests/vxp/vxp_fixture.h"

namespace {

// Runs VerifyDevice on a simulated card whose flash each test sets next to a firmware file on
// disk, then checks the result, the mismatch total, the console text and the card's own record of
// reads and mode selections. The file is read in blocks of 32 bytes and compared in 16-bit words,
// which explains most of the expected numbers. Verify wraps the call and returns both outputs
// together. The last test swaps the simulated card for a scripted line that never falls silent.
struct Verified {
  int32_t result;
  int32_t mismatches;
};

Verified Verify(VxpRun& run, int32_t device, const char* path) {
  // -7 is not a possible total, so a path that leaves the output unwritten shows up; even early
  // failures are expected to set it to 0.
  Verified v{0, -7};
  v.result = run.viper.VerifyDevice(device, path, &v.mismatches);
  return v;
}

TEST(VerifyDevice, CountsDifferingWords) {
  const std::vector<uint8_t> image = PatternBytes(1000, 21);
  struct Case {
    const char* what;
    std::vector<uint8_t> flash;
    // Counted in words, not bytes. A flash of 992 bytes lacks the last 8 bytes of the file, which
    // makes 4 words.
    int32_t mismatches;
  } cases[] = {
      {"equal", image, 0},
      {"one byte",
       [&] {
         auto f = image;
         f[517] ^= 0x40;
         return f;
       }(),
       1},
      {"both bytes of one word",
       [&] {
         auto f = image;
         f[10] ^= 1;
         // Bytes 10 and 11 form word 5, so two wrong bytes count once.
         f[11] ^= 1;
         return f;
       }(),
       1},
      {"a whole block",
       [&] {
         auto f = image;
         // Inverting makes every byte differ: 32 bytes, 16 words.
         for (size_t i = 64; i < 96; ++i) f[i] = ~f[i];
         return f;
       }(),
       16},
      {"flash shorter than the file", std::vector<uint8_t>(image.begin(), image.begin() + 992), 4},
      {"flash longer than the file",
       [&] {
         auto f = image;
         // The 100 bytes past the end of the file must not be compared.
         f.resize(1100, 0x00);
         return f;
       }(),
       0},
  };
  for (const auto& c : cases) {
    VxpRun run;
    run.dir.Write("fw.bin", image);
    run.Store().flash5 = c.flash;
    const Verified v = Verify(run, 5, "fw.bin");
    EXPECT_EQ(v.result, 0) << c.what;
    EXPECT_EQ(v.mismatches, c.mismatches) << c.what;
    const std::string closing = "\rJob at 100% ----- Mismatch Total " + std::to_string(c.mismatches) +
                                " \t\t\t\t\n\nTotal Time : T.\n";
    EXPECT_EQ(WithoutProgress(run.console.out), "\nFile Size : 1000 bytes\nSetting ISP Mode..." + closing)
        << c.what;
    // 1000 / 32 = 31.25, so there are 31 full blocks and a last read for the remaining 8 bytes.
    EXPECT_EQ(run.Store().reads, 32u) << c.what;
    EXPECT_EQ(run.Store().flash5, c.flash) << "verify writes nothing";
    EXPECT_EQ(run.console.keyReads, 0);
  }
}

// In a file of 65 bytes the last word has one byte from the file and one that exists only in
// flash. Whatever that second byte holds, 0xFF or 0x12, it must not count, while a change in the
// file's own last byte must.
TEST(VerifyDevice, OddLengthComparesOnlyTheFilesLastByte) {
  const std::vector<uint8_t> image = PatternBytes(65, 22);
  struct Case {
    uint8_t behind;
    uint8_t last;
    int32_t mismatches;
  } cases[] = {
      {0xFF, image[64], 0},
      {0x12, image[64], 0},
      {0xFF, static_cast<uint8_t>(image[64] ^ 1), 1},
  };
  for (const auto& c : cases) {
    VxpRun run;
    run.dir.Write("fw.bin", image);
    auto flash = image;
    flash[64] = c.last;
    flash.push_back(c.behind);
    run.Store().flash1 = flash;
    const Verified v = Verify(run, 1, "fw.bin");
    EXPECT_EQ(v.result, 0);
    EXPECT_EQ(v.mismatches, c.mismatches) << int(c.behind);
  }
}

TEST(VerifyDevice, ProgressShowsTheRunningTotal) {
  VxpRun run;
  const std::vector<uint8_t> image = PatternBytes(96, 23);
  run.dir.Write("fw.bin", image);
  auto flash = image;
  flash[0] ^= 1;
  flash[70] ^= 1;
  run.Store().flash5 = flash;
  EXPECT_EQ(Verify(run, 5, "fw.bin").mismatches, 2);
  const std::string& out = run.console.out;
  // The percentage belongs to the start of a block but the total already includes that block: at
  // offset 64 of 96, 66.67 %, the wrong byte 70 is counted. Offset 0 prints no line.
  const std::string expected =
      "\nSetting ISP Mode...\rJob at 33.33 % --- Mismatch Total 1\rJob at 66.67 % --- Mismatch Total 2"
      "\rJob at 100% ----- Mismatch Total 2 \t\t\t\t\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
}

TEST(VerifyDevice, RecoversFromARefusedReadAndABadCode) {
  VxpRun run;
  const std::vector<uint8_t> image = PatternBytes(256, 24);
  run.dir.Write("fw.bin", image);
  run.Store().flash5 = image;
  // The two faults are handled differently. A refused read leads to a status request and a new
  // mode selection, whereas a bad response code is only reported and the read tried again.
  run.Config().readNackOnceAt = 64;
  run.Config().readBadCodeOnceAt = 160;
  const Verified v = Verify(run, 5, "fw.bin");
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(v.mismatches, 0);
  const std::string& out = run.console.out;
  EXPECT_NE(out.find("\nISP Mode Status Request ...\nSetting ISP Mode..."), std::string::npos) << out;
  EXPECT_NE(out.find("\nBad Response - 0001 "), std::string::npos) << out;
  ASSERT_EQ(run.Store().modes.size(), 2u);
  EXPECT_EQ(run.Store().modes[1].operation, 0x0200);
  // The new selection resumes at the refused address and covers what is left, 256 - 64 = 192
  // bytes. There is no third entry, because the bad code at 160 needs none.
  EXPECT_EQ(run.Store().modes[1].start, 64u);
  EXPECT_EQ(run.Store().modes[1].length, 192u);
}

TEST(VerifyDevice, ACardThatNeverGivesDataEndsTheVerify) {
  struct Case {
    bool badCode;
    const char* recovery;
  } cases[] = {
      {false, "\nISP Mode Status Request ...\nSetting ISP Mode..."},
      {true, "\nBad Response - 0001 "},
  };
  for (const auto& c : cases) {
    VxpRun run;
    const std::vector<uint8_t> image = PatternBytes(128);
    run.dir.Write("fw.bin", image);
    run.Store().flash5 = image;
    // Byte 3 lies in the first block, which is read before the failure at 32, so the total
    // returned with the error is 1 and not 0.
    run.Store().flash5[3] ^= 1;
    if (c.badCode) run.Config().readBadCodeAlwaysAt = 32;
    else run.Config().readNackAlwaysAt = 32;
    run.console.PushKeys("k");
    const Verified v = Verify(run, 5, "fw.bin");
    EXPECT_EQ(v.result, -1);
    EXPECT_EQ(v.mismatches, 1) << "the total so far";
    const std::string& out = run.console.out;
    // Six recoveries before giving up, for both kinds of fault. The first mode selection is not
    // among them, as no status request precedes it.
    EXPECT_EQ(Count(out, c.recovery), 6u) << c.badCode;
    const std::string tail = "\nNo block data at 0x00000020. Exit.\nPress a key to continue ... ";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_EQ(run.console.keyReads, 1);
  }
}

// These are all turned down before a frame reaches the card. The extension must be exactly ".bin"
// at the end of the name, and the files with the other endings are created so that the name alone
// causes the failure. The device number is checked only after the file is opened, hence the size
// line before its message.
TEST(VerifyDevice, FailuresAndTheirPrompts) {
  struct Case {
    const char* what;
    int32_t device;
    const char* path;
    std::string out;
    int keys;
  } cases[] = {
      {"capital extension", 5, "fw.BIN", "\nBad device file.\nPress a key to continue ... ", 1},
      {"longer extension", 5, "fw.bin.old", "\nBad device file.\nPress a key to continue ... ", 1},
      {"missing file", 5, "none.bin", "\nUnable to open file : none.bin\nPress a key to continue ... ", 1},
      {"device 6", 6, "fw.bin", "\nFile Size : 64 bytes\nInvalid device ID 6\n\nPress a key to continue ... ",
       1},
  };
  for (const auto& c : cases) {
    VxpRun run;
    run.dir.Write("fw.bin", PatternBytes(64));
    run.dir.Write("fw.BIN", PatternBytes(64));
    run.dir.Write("fw.bin.old", PatternBytes(64));
    run.Store().flash5 = PatternBytes(64);
    run.Store().flash1 = PatternBytes(64);
    const Verified v = Verify(run, c.device, c.path);
    EXPECT_EQ(v.result, -1) << c.what;
    EXPECT_EQ(v.mismatches, 0) << c.what;
    EXPECT_EQ(run.console.keyReads, c.keys) << c.what;
    EXPECT_EQ(run.console.out, c.out) << c.what;
    EXPECT_EQ(run.Store().frames, 0u) << c.what;
  }
}

TEST(VerifyDevice, RefusedSelectionAndWrongDeviceTexts) {
  {
    VxpRun run;
    run.dir.Write("fw.bin", PatternBytes(64));
    // Device 2 gets past the number check that stops device 6, and it is the card that refuses the
    // selection.
    EXPECT_EQ(Verify(run, 2, "fw.bin").result, -1);
    const std::string& out = run.console.out;
    const std::string tail = "\nUnable to send cmd.\nPress a key to continue ... ";
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NE(out.find("\nNACK received. Retry ... \n0x5502 0x0200 0x0002 "), std::string::npos);
  }
  {
    VxpRun run;
    run.dir.Write("fw.bin", PatternBytes(64));
    // The card reports device 5 while device 1 was asked for. This failure ends without a key
    // prompt, as the exact output below shows.
    run.Config().statusDevice = 5;
    EXPECT_EQ(Verify(run, 1, "fw.bin").result, -1);
    EXPECT_EQ(run.console.out, "\nFile Size : 64 bytes\nSetting ISP Mode...\nDevice not setted !");
  }
}

TEST(VerifyDevice, SelectsTheWholeFileForReading) {
  VxpRun run;
  // The length does not fit in 16 bits, so a truncated length would show in the selection. 100000
  // / 32 gives exactly 3125 reads.
  const std::vector<uint8_t> image = PatternBytes(100000, 25);
  run.dir.Write("big.bin", image);
  run.Store().flash1 = image;
  const Verified v = Verify(run, 1, "big.bin");
  EXPECT_EQ(v.result, 0);
  EXPECT_EQ(v.mismatches, 0);
  ASSERT_EQ(run.Store().modes.size(), 1u);
  EXPECT_EQ(run.Store().modes[0].length, 100000u);
  EXPECT_EQ(run.Store().reads, 3125u);
}

// One bit flipped in any byte of the read answers over a flash with one wrong word: a
// verify that completes counts that word. A damaged word 0 once made it skip most of
// a block and report "Mismatch Total 0".
TEST(VerifyDevice, FlippedBitInAnyReadAnswerNeverHidesAMismatch) {
  const std::vector<uint8_t> image = PatternBytes(256, 22);
  auto run = [&](uint64_t corruptAt, uint64_t* cardBytes) {
    cardsim::CardConfig config;
    config.wire.toHost.corruptAt = corruptAt;
    VxpRun r(config);
    r.dir.Write("fw.bin", image);
    r.Store().flash5 = image;
    // Byte 0x90 lies in the block that starts at 128, so blocks before and after it match.
    r.Store().flash5[0x90] ^= 0x01;
    r.console.PushKeys(std::string(4, ' '));
    const Verified v = Verify(r, 5, "fw.bin");
    if (cardBytes) *cardBytes = r.world.Card().State().link.cardBytes;
    return v;
  };
  uint64_t total = 0;
  // Position 0 corrupts nothing. This run sets the expected count and yields the number of card
  // bytes to step through.
  const Verified clean = run(0, &total);
  ASSERT_EQ(clean.result, 0);
  ASSERT_EQ(clean.mismatches, 1);
  for (uint64_t at = 1; at <= total; ++at) {
    const Verified v = run(at, nullptr);
    // A damaged run may fail; what it may not do is complete with a total other than 1.
    if (v.result == 0) {
      EXPECT_EQ(v.mismatches, 1) << "card byte " << at;
    }
  }
}

}  // namespace

// Stray input is drained before the compare, but a card that never stops talking
// must not hold the verify for ever.
TEST(VerifyDrain, EndsAfterFiveSecondsOfEndlessInput) {
  WorkDir dir;
  dir.Write("fw.bin", PatternBytes(64));
  ScriptedLink line;
  // About 20 MB of input, far more than the drain should take in before its time limit.
  for (int i = 0; i < 20000; ++i) line.script->AnswerRead(std::vector<uint8_t>(1024, 'x'));
  CaptureConsole console;
  ViperPgm viper(&line.link);
  const uint32_t start = GetTick();
  viper.VerifyDevice(1, "fw.bin");
  const uint32_t drained = GetTick() - start;
  // The drain itself stops at 5 s; what follows is bounded by the transport's own limits.
  EXPECT_LT(drained, 5000u + 11u * 3200u + 1000u);
  // Steps must remain, otherwise the run could have ended because the script ran out and not
  // because of the time limit.
  EXPECT_TRUE(line.script->ReadStepsLeft()) << "the endless input was not all read";
}
