/*
 * Runs the micro update from the hand-over bytes to the closing time line. A scripted link serves
 * where exact ticks or a failing write matter, and a simulated card where firmware and boot ROM
 * have to react. The refusal tests share one rule: when a path, file or kernel is bad, no byte
 * reaches the card, no GPIO changes, the baud rate stays and the firmware keeps running. Input
 * files and kernels therefore have to be in the work directory before the update is called.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "core/text_parse.h"
#include "tests/micro/flash_fixture.h"
#include "tests/support/scripted_port.h"

namespace {

// Builds the expected time text from whole seconds, cutting the rest: 125999 ms gives 125 s, so "2
// minutes 5 seconds".
std::string ElapsedSince(uint64_t startMs, uint64_t nowMs) {
  const uint64_t seconds = (nowMs - startMs) / 1000;
  return std::to_string(seconds / 60) + " minutes " + std::to_string(seconds % 60) + " seconds";
}

// The log is a copy, since the link and its script are gone when RunHandOver returns.
struct HandOverRun {
  bool result;
  std::vector<WrittenByte> log;
  uint32_t start, end;
};

// The write call numbered `failAt` (from 1) fails; 0: none.
HandOverRun RunHandOver(int failAt) {
  ScriptedLink line(1000);
  // The script counts write calls from 0: `failAt` 2 becomes 1, the second call, and 0 becomes -1,
  // which matches none.
  line.script->failWrite = failAt - 1;
  MicroPgm pgm(&line.link);
  HandOverRun run{};
  run.start = GetTick();
  run.result = pgm.SendBootHandOver();
  run.end = GetTick();
  run.log = line.script->written;
  return run;
}

}  // namespace

TEST(SendBootHandOver, SendsFourBytesHalfASecondApart) {
  const HandOverRun run = RunHandOver(0);
  EXPECT_TRUE(run.result);
  ASSERT_EQ(4u, run.log.size());
  const uint8_t bytes[4] = {0x0D, '1', '$', '6'};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(bytes[i], run.log[i].byte) << i;
    // The writes must start at 0, 500, 1000 and 1500 ms after the start, so the bytes cannot go
    // out in one call.
    EXPECT_EQ(run.start + 500u * i, run.log[i].at) << i;
  }
  EXPECT_EQ(run.start + 2000u, run.end);  // the last byte has its pause too
}

TEST(SendBootHandOver, StopsAtTheFirstFailedWrite) {
  const HandOverRun run = RunHandOver(2);
  EXPECT_FALSE(run.result);
  ASSERT_EQ(1u, run.log.size());
  EXPECT_EQ(0x0D, run.log[0].byte);
  // Only the pause after the first byte has passed; the failed write adds no pause of its own and
  // is not in the log.
  EXPECT_EQ(run.start + 500u, run.end);
}

TEST(UpdateMicro, HandsTheFirmwareOverAndProgramsTheImage) {
  WorkDir dir;
  const Kernels kernels = WriteKernels(dir);
  const std::vector<uint8_t> data = PatternBytes(1024 + 640, 31);
  dir.Write("fw.mot", MotText(data));
  BootRig rig(FirmwareCard(), 115200);
  // Taken after the rig is built, so that time spent setting up the card does not count in the
  // expected time line.
  const uint64_t startMs = rig.world.Clock().NowUs() / 1000;
  EXPECT_TRUE(rig.pgm.UpdateMicro("fw.mot"));
  const std::string& out = rig.console.out;
  EXPECT_EQ(0u, out.find("\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...OK"));
  const std::string timeLine =
      "\nTotal Time : " + ElapsedSince(startMs, rig.world.Clock().NowUs() / 1000) + ".\n";
  EXPECT_TRUE(EndsWithText(out, "\nEND...REBOOT THE DEVICE!\n\nReboot the device.\nWait..." + timeLine))
      << out.substr(out.size() - 200);
  const std::vector<uint8_t>& flash = rig.Card().bootrom.flash;
  // The image is split at 1024 bytes: the first part goes to flash address 0, the other 640 bytes
  // to 0x800. The range from 0x400 to 0x7FF between them is not compared.
  EXPECT_EQ(Slice(data, 0, 1024), Slice(flash, 0, 1024));
  EXPECT_EQ(Slice(data, 1024, 640), Slice(flash, 0x800, 640));
  EXPECT_EQ(kernels.micro, rig.Card().bootrom.microKernel);
  EXPECT_EQ("firmware", rig.world.Card().Running());
  EXPECT_EQ(115200u, rig.link.BaudRate());
  // Entered twice: by the hand-over at 115200, then by the reset with the boot line low.
  size_t entries = 0;
  // The bool adds 0 or 1, so this counts the log lines that report an entry.
  for (const std::string& line : rig.Card().log) entries += EndsWithText(line, " ms: boot ROM");
  EXPECT_EQ(2u, entries);
}

TEST(UpdateMicro, RefusesBadPathsAndFilesBeforeTouchingTheCard) {
  struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"missing.mot", "\nUnable to program the micro the sellected file does not exist : missing.mot."},
      {"FW.MOT", "\nThe MICRO update file FW.MOT is invalid."},
      {"fw.bin", "\nThe MICRO update file fw.bin is invalid."},
      {"short.mot", "\nError...File .mot corrupted : less than 1024 data bytes before the end of the image." +
                        kRefusedTrailer},
      {"nodata.mot",
       "\nError...File .mot corrupted : no end of image record (S3 at address FFFF....)." + kRefusedTrailer},
      {"dir.mot", "\nFile load error\n" + kRefusedTrailer},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    WriteKernels(dir);
    // FW.MOT and fw.bin hold well-formed records, so their refusal rests on the name alone: the
    // extension must be .mot in lower case. The 1000 bytes of short.mot miss the minimum by 24,
    // and nodata.mot has plenty of data but no end record.
    dir.Write("FW.MOT", MotText(PatternBytes(2048)));
    dir.Write("fw.bin", MotText(PatternBytes(2048)));
    dir.Write("short.mot", MotText(PatternBytes(1000)));
    dir.Write("nodata.mot", DataRecords(PatternBytes(2048), 0, 16));
    dir.MakeDir("dir.mot");
    BootRig rig(FirmwareCard(), 115200);
    EXPECT_FALSE(rig.pgm.UpdateMicro(c.path)) << c.path;
    EXPECT_EQ(c.expected, rig.console.out) << c.path;
    EXPECT_EQ(0u, rig.Card().link.hostBytes) << c.path;
    EXPECT_TRUE(rig.Card().gpio.empty()) << c.path;
    EXPECT_EQ(115200u, rig.link.BaudRate()) << c.path;
    EXPECT_EQ("firmware", rig.world.Card().Running()) << c.path;
  }
}

// The hand-over would leave the firmware waiting in its boot state for a dialogue
// that cannot finish: a missing kernel is found before it.
TEST(UpdateMicro, MissingKernelIsFoundBeforeTheHandOver) {
  for (const auto& broken : BrokenKernels()) {
    const std::string missing = broken.first + " " + broken.second;
    // A fresh directory and a full set of kernels for each round, so that exactly one kernel is
    // broken at a time. The .mot file is good, which leaves the kernel as the cause of the load
    // error.
    WorkDir dir;
    WriteKernels(dir);
    BreakKernel(dir, broken);
    dir.Write("fw.mot", MotText(PatternBytes(2048)));
    BootRig rig(FirmwareCard(), 115200);
    EXPECT_FALSE(rig.pgm.UpdateMicro("fw.mot")) << missing;
    EXPECT_EQ("\nFile load error\n" + kRefusedTrailer, rig.console.out) << missing;
    EXPECT_EQ(0u, rig.Card().link.hostBytes) << missing;
    EXPECT_TRUE(rig.Card().gpio.empty()) << missing;
    EXPECT_EQ(115200u, rig.link.BaudRate()) << missing;
    EXPECT_EQ("firmware", rig.world.Card().Running()) << missing;
  }
}

TEST(UpdateMicro, RetryResultEndsTheUpdateWithTheTimeLine) {
  WorkDir dir;
  WriteKernels(dir);
  dir.Write("fw.mot", MotText(PatternBytes(2048)));
  cardsim::CardConfig config = FirmwareCard();
  // The boot ROM is entered but stays silent at the sync step, so the hand-over succeeds and the
  // dialogue after it does not.
  config.bootrom.mute = cardsim::BootStep::Sync;
  BootRig rig(config, 115200);
  const uint64_t startMs = rig.world.Clock().NowUs() / 1000;
  EXPECT_FALSE(rig.pgm.UpdateMicro("fw.mot"));
  EXPECT_EQ(
      "\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...\nNow Retry at lower baud "
      "rate.\nThe micro did not answer in boot mode: it was not programmed.\nTotal Time : " +
          ElapsedSince(startMs, rig.world.Clock().NowUs() / 1000) + ".\n",
      rig.console.out);
  // A failed dialogue is not undone: the card stays in its boot ROM and the link at the lower rate
  // of the retry.
  EXPECT_EQ("bootrom", rig.world.Card().Running());
  EXPECT_EQ(9600u, rig.link.BaudRate());
}

TEST(UpdateMicro, FailedHandOverStopsTheUpdate) {
  WorkDir dir;
  // Kernels and image must be good here, because they are checked before the hand-over and would
  // end the update before the first write.
  WriteKernels(dir);
  dir.Write("fw.mot", MotText(PatternBytes(2048)));
  ScriptedLink line(0);
  line.script->failWrite = 2;  // the third
  {
    CaptureConsole console;
    MicroPgm pgm(&line.link);
    EXPECT_FALSE(pgm.UpdateMicro("fw.mot"));
    // This is the whole output: unlike a failed dialogue, a failed hand-over ends without a time
    // line.
    EXPECT_EQ("\nError Communication failed; Initialisation cancelled.", console.out);
    EXPECT_EQ(115200u, line.link.BaudRate());
  }
  EXPECT_EQ(2u, line.script->written.size());
}
