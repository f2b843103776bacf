/*
 * Runs the whole boot-mode programming dialogue against a simulated card. A test writes the kernel
 * files and a .mot file into a work folder, builds a BootRig, calls ProgramBootMode and then
 * compares the console text, the card's flash, its GPIO writes and what it runs at the end. The
 * return value is 1 for success and for most failures alike, and 55 asks for a retry, so `written`
 * is what tells whether the image went in. The tests fall into successes, files refused before the
 * card is touched, and faults injected at single steps of the dialogue.
 */
#include <gtest/gtest.h>

#include <functional>

#include "micro/srecord.h"
#include "tests/micro/flash_fixture.h"

namespace {

// Closes the console text of successful dialogues and of those that fail after the card was reset.
const std::string kEndingText = "\nReboot the device.\nWait...";

// Console text of a dialogue up to the first image block, with a 4-byte micro kernel.
const std::string kThroughKernels =
    "\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...OK"
    "\n->SENDING MICRO KERNEL...\n"
    "\rJob at 0.05 %\rJob at 25.05 %\rJob at 50.05 %\rJob at 75.05 %\rJob at 100 %     \n\rOK"
    "\n->SET PARAMETERS...OK\n->SENDING MAIN KERNEL...OK\n->Set PARAMETERS...OK"
    "\n->WRITING .MOT FILE  TO FLASH MEMORY...\n";
// Follows the last image block. Without any image block it comes straight after the heading of the
// write step.
const std::string kWriteEnd = "\rJob at 100 %      \n\rOK\nEND...REBOOT THE DEVICE!\n";

// What the card's flash must hold for `data`: the first 1,024 bytes at 0x000,
// the rest from 0x800, erased (0xFF) everywhere else.
void ExpectFlashHolds(const cardsim::CardState& card, const std::vector<uint8_t>& data) {
  const std::vector<uint8_t>& flash = card.bootrom.flash;
  // `data` must hold at least 1024 bytes, otherwise this subtraction wraps around.
  const size_t rest = data.size() - 1024;
  // Rounded up to whole blocks: 1000 bytes behind the boot area give 1127 / 128 = 8 blocks.
  const size_t blocks = (rest + 127) / 128;
  // Guards the slices below. It leaves only this helper; the calling test carries on.
  ASSERT_GE(flash.size(), 0x800 + blocks * 128);
  EXPECT_EQ(Slice(data, 0, 1024), Slice(flash, 0, 1024));
  // The gap between the boot area and the image, 0x400 to 0x7FF, must stay erased.
  EXPECT_EQ(std::vector<uint8_t>(0x400, 0xFF), Slice(flash, 0x400, 0x400));
  EXPECT_EQ(Slice(data, 1024, rest), Slice(flash, 0x800, rest));
  // The unused end of the last block: for 1000 bytes, 8 * 128 - 1000 = 24 bytes of 0xFF.
  EXPECT_EQ(std::vector<uint8_t>(blocks * 128 - rest, 0xFF), Slice(flash, 0x800 + rest, blocks * 128 - rest));
  // The boot area takes 1024 / 128 = 8 blocks, sent besides those of the image.
  EXPECT_EQ(8 + blocks, card.bootrom.blocks.size());
}

}  // namespace

TEST(ProgramBootMode, ProgramsTheImageAndTheCardRunsIt) {
  WorkDir dir;
  const Kernels kernels = WriteKernels(dir);
  // 1024 bytes for the boot area and 1280 behind it, which fill ten blocks exactly.
  const std::vector<uint8_t> data = PatternBytes(1024 + 1280, 21);
  dir.Write("fw.mot", MotText(data));
  BootRig rig;
  bool written = false;
  EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written));
  EXPECT_TRUE(written);
  ExpectFlashHolds(rig.Card(), data);
  EXPECT_EQ(kernels.micro, rig.Card().bootrom.microKernel);
  EXPECT_EQ(kernels.main, rig.Card().bootrom.mainKernel);
  EXPECT_EQ(kernels.write, rig.Card().bootrom.writeKernel);
  EXPECT_EQ(EntryThenEnding(), GpioWrites(rig.Card()));
  EXPECT_EQ("firmware", rig.world.Card().Running());
  // The dialogue ends with the link at 115200, unlike the retry result, which leaves it at 9600.
  EXPECT_EQ(115200u, rig.link.BaudRate());
  const std::string& out = rig.console.out;
  ASSERT_EQ(0u, out.find(kThroughKernels)) << out.substr(0, 600);
  // One progress line for each image byte. The blank before the CR leaves out the lines of the
  // micro kernel and the closing 100 % line, which have none.
  EXPECT_EQ(1280u, Occurrences(out, " \rJob at "));
  EXPECT_TRUE(EndsWithText(out, " \rJob at 99.95 %" + kWriteEnd + kEndingText))
      << out.substr(out.size() - 200);
}

TEST(ProgramBootMode, ImageEndingRightBehindTheBootAreaSendsNoImageBlock) {
  WorkDir dir;
  WriteKernels(dir);
  const std::vector<uint8_t> data = PatternBytes(1024, 22);
  dir.Write("fw.mot", MotText(data));
  BootRig rig;
  bool written = false;
  EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written));
  EXPECT_TRUE(written);
  // The image has nothing behind the boot area, so no progress line stands between the heading and
  // the end text.
  EXPECT_EQ(kThroughKernels + kWriteEnd + kEndingText, rig.console.out);
  ExpectFlashHolds(rig.Card(), data);
  EXPECT_EQ("firmware", rig.world.Card().Running());
}

TEST(ProgramBootMode, LastBlockIsFilledWithErasedBytes) {
  WorkDir dir;
  WriteKernels(dir);
  const std::vector<uint8_t> data = PatternBytes(1024 + 1000, 23);
  dir.Write("fw.mot", MotText(data, 32));
  BootRig rig;
  bool written = false;
  rig.pgm.ProgramBootMode("fw.mot", &written);
  EXPECT_TRUE(written);
  ExpectFlashHolds(rig.Card(), data);
  // Lines are counted per byte sent, so the filled last block brings 1024 of them for 1000 bytes
  // of image.
  EXPECT_EQ(1024u, Occurrences(rig.console.out, " \rJob at "));
  // The percentage is taken of the 1000 real bytes, so the filler runs past 100: 1023 / 1000 is
  // 102.3.
  EXPECT_TRUE(EndsWithText(rig.console.out, " \rJob at 102.35 %" + kWriteEnd + kEndingText));
}

TEST(ProgramBootMode, BootDialoguePacesTheGpioLines) {
  WorkDir dir;
  WriteKernels(dir);
  dir.Write("fw.mot", MotText(PatternBytes(1024)));
  BootRig rig;
  rig.pgm.ProgramBootMode("fw.mot");
  // The gaps below are read by index, so the sequence of writes has to be right first.
  ASSERT_EQ(EntryThenEnding(), GpioWrites(rig.Card()));
  const std::vector<uint64_t> gaps = GpioGapsMs(rig.Card());
  // The first two gaps lie inside the entry into the boot ROM, the last two inside the ending. The
  // third, gaps[2], spans the dialogue itself and is not compared.
  EXPECT_EQ(500u, gaps[0]);
  EXPECT_EQ(250u, gaps[1]);
  EXPECT_EQ(200u, gaps[3]);
  EXPECT_EQ(500u, gaps[4]);
  // The ending's "Wait..." lasts 10 s behind the last line change.
  EXPECT_EQ(10000u, (rig.world.Clock().NowUs() - rig.Card().gpio.back().at) / 1000);
}

// Records whose data cross the 128-byte blocks, and one that runs past the
// 1,024th byte, keep every byte in order.
TEST(ProgramBootMode, RecordsCrossingBlocksKeepTheirBytesInOrder) {
  // None of the record sizes divides 1024. With 12 bytes per record, the record starting at 1020
  // puts four bytes into the boot area and the remaining six into the image, which is then one
  // block with 122 bytes of filler.
  struct Case {
    size_t size, perRecord;
  } cases[] = {{1024 + 700, 48}, {1024 + 1500, 100}, {1030, 12}};
  for (const Case& c : cases) {
    WorkDir dir;
    WriteKernels(dir);
    const std::vector<uint8_t> data = PatternBytes(c.size, 24);
    dir.Write("fw.mot", MotText(data, c.perRecord));
    BootRig rig;
    bool written = false;
    rig.pgm.ProgramBootMode("fw.mot", &written);
    EXPECT_TRUE(written) << c.perRecord;
    ExpectFlashHolds(rig.Card(), data);
  }
}

// The same image through the usual tools: the flash holds what objcopy reads
// back from the file.
TEST(ProgramBootMode, FlashEqualsWhatObjcopyReadsFromTheFile) {
  if (!kHostTools) GTEST_SKIP() << "objcopy and srec_cat are host tools";
  // Two common tools with short and long records each. The 48-byte and 100-byte records do not
  // line up with the 128-byte blocks.
  const char* commands[] = {
      "objcopy -I binary -O srec --srec-forceS3 --srec-len 16 --change-addresses 0x20000 in.bin out.mot",
      "objcopy -I binary -O srec --srec-forceS3 --srec-len 48 --change-addresses 0x20000 in.bin out.mot",
      "srec_cat in.bin -binary -offset 0x20000 -o out.mot -Address_Length=4 -Output_Block_Size=16",
      "srec_cat in.bin -binary -offset 0x20000 -o out.mot -Address_Length=4 -Output_Block_Size=100",
  };
  for (const char* command : commands) {
    WorkDir dir;
    WriteKernels(dir);
    dir.Write("in.bin", PatternBytes(2600, 25));
    ASSERT_TRUE(RunTool(command)) << command;
    // The tools do not write this end text, so it is added before the file is read back; objcopy
    // and the programmer then see the same file.
    dir.Write("out.mot", dir.Read("out.mot") + EndOfImage() + "\r\n");
    ASSERT_TRUE(RunTool("objcopy -I srec -O binary out.mot back.bin")) << command;
    const std::vector<uint8_t> image = dir.ReadBytes("back.bin");
    // Shows that the added end text brought no data bytes with it and that the tool kept the
    // length.
    ASSERT_EQ(2600u, image.size()) << command;
    BootRig rig;
    bool written = false;
    rig.pgm.ProgramBootMode("out.mot", &written);
    EXPECT_TRUE(written) << command;
    ExpectFlashHolds(rig.Card(), image);
    EXPECT_EQ("firmware", rig.world.Card().Running()) << command;
  }
}

TEST(ProgramBootMode, FaultyFileReachesNeitherTheLineNorTheCard) {
  for (const MalformedMot& c : MalformedMotFiles()) {
    WorkDir dir;
    WriteKernels(dir);
    dir.Write("fw.mot", c.text);
    BootRig rig;
    // A copy, to compare with the flash after the refused call.
    const std::vector<uint8_t> flashBefore = rig.Card().bootrom.flash;
    // Starts as true, so the call has to clear it to pass.
    bool written = true;
    EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written)) << c.name;
    EXPECT_FALSE(written) << c.name;
    EXPECT_EQ(c.message + kRefusedTrailer, rig.console.out) << c.name;
    // Not one byte may have been sent. Together with the empty GPIO list this shows that the file
    // is checked in full before the card is reset.
    EXPECT_EQ(0u, rig.Card().link.hostBytes) << c.name;
    EXPECT_TRUE(rig.Card().gpio.empty()) << c.name;
    EXPECT_EQ(flashBefore, rig.Card().bootrom.flash) << c.name;
    EXPECT_EQ("firmware", rig.world.Card().Running()) << c.name;
  }
}

TEST(ProgramBootMode, MissingOrUnreadableFileIsRefused) {
  WorkDir dir;
  WriteKernels(dir);
  dir.MakeDir("dir.mot");
  // The second path exists but is a folder, which must be refused with the same message as a
  // missing file.
  for (const char* path : {"missing.mot", "dir.mot"}) {
    BootRig rig;
    bool written = true;
    EXPECT_EQ(1, rig.pgm.ProgramBootMode(path, &written)) << path;
    EXPECT_FALSE(written);
    EXPECT_EQ("\nFile load error\n" + kRefusedTrailer, rig.console.out) << path;
    EXPECT_EQ(0u, rig.Card().link.hostBytes) << path;
    EXPECT_TRUE(rig.Card().gpio.empty()) << path;
  }
}

namespace {

// The texts from here on build on each other, each reaching one step further into the dialogue. A
// failure's expected output is then the text up to its step plus its own message.
const std::string kEntry = "\nSet the device in boot rom mode.\n\n->CHECKING COMMUNICATION WITH SH2...";
const std::string kMicroStart = kEntry + "OK\n->SENDING MICRO KERNEL...\n";
// The kernel files here have 4 bytes, so each byte is a quarter of the way: 0.05, 25.05, 50.05 and
// 75.05, then the closing 100 line.
const std::string kMicroDone =
    kMicroStart + "\rJob at 0.05 %\rJob at 25.05 %\rJob at 50.05 %\rJob at 75.05 %\rJob at 100 %     ";
const std::string kParameters = kMicroDone + "\n\rOK\n->SET PARAMETERS...";
const std::string kMainStart = kParameters + "OK\n->SENDING MAIN KERNEL...";
const std::string kMainStatus = kMainStart + "OK\n->Set PARAMETERS...";
const std::string kWriteStart = kMainStatus + "OK\n->WRITING .MOT FILE  TO FLASH MEMORY...\n";

std::vector<uint8_t> Hex(std::initializer_list<uint8_t> bytes) { return bytes; }

// The constructor gives defaults to the last two values, so most rows need only four.
struct FailureCase {
  FailureCase(const char* n, std::function<void(cardsim::BootRomConfig&)> s, std::string e, const char* a,
              const char* missing = nullptr, std::string tail = std::string())
      : name(n),
        setup(std::move(s)),
        expected(std::move(e)),
        after(a),
        missingFile(missing),
        last(std::move(tail)) {}
  const char* name;
  std::function<void(cardsim::BootRomConfig&)> setup;
  std::string expected;     // the whole console text up to the ending, or its start when `last` is set
  const char* after;        // what the card runs behind the ending
  const char* missingFile;  // a kernel file taken away
  std::string last;         // the text's end before the ending
};

std::string Repeat(const std::string& text, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += text;
  return out;
}

}  // namespace

TEST(ProgramBootMode, EveryFailureEndsInTheReboot) {
  using cardsim::BootStep;
  // What the card runs afterwards shows how far the flash got. The old firmware survives until the
  // micro kernel has been received whole; from then on the card is blank, until the boot area has
  // been written completely.
  const char* kKept = "firmware";  // the flash was never erased
  const char* kErased = "blank";
  // The same text as for an untouched flash, but here it is the new boot area that makes the card
  // start.
  const char* kBootArea = "firmware";
  // The step is captured by value, because the setup runs long after this call has returned.
  auto mute = [](BootStep step) { return [step](cardsim::BootRomConfig& c) { c.mute = step; }; };
  const std::vector<FailureCase> cases = {
      {"no 0xAA", mute(BootStep::SyncAa), kEntry + Repeat("\nTime Out...Retry...", 5), kKept},
      {"size high not echoed", mute(BootStep::SizeHigh), kMicroStart + "\nTime Out1", kKept},
      {"size low not echoed", mute(BootStep::SizeLow), kMicroStart + "\nTime Out 2", kKept},
      {"kernel not echoed", mute(BootStep::Echo), kMicroStart + "\nTime Out 3", kKept},
      {"kernel echoed wrongly", [](cardsim::BootRomConfig& c) { c.echoErrorAt = 2; },
       kMicroStart + "\rJob at 0.05 %\rJob at 25.05 %\nError during  validation  byte", kKept},
      {"no 0xAA after the kernel", mute(BootStep::KernelDone), kMicroDone + "\nTime Out 4", kErased},
      {"erase fails", [](cardsim::BootRomConfig& c) { c.eraseFails = true; },
       kMicroDone + "\n\rOK\nError during erasing of the flash", kErased},
      {"no inquiry answer", mute(BootStep::Inquiry), kParameters + "\nTime Out 5", kErased},
      {"wrong inquiry answer",
       [](cardsim::BootRomConfig& c) {
         c.inquiryAnswer = Hex({0x37, 0x02, 0x00, 0x80, 0x46});
       },
       kParameters + "\nError 2", kErased},
      {"input never drains", [](cardsim::BootRomConfig& c) { c.babble = true; }, kParameters + "\nTime Out 6",
       kErased},
      {"device not acknowledged", mute(BootStep::Device), kParameters + "\nACK NOT received  DEVICE!!",
       kErased},
      {"clock mode not acknowledged", mute(BootStep::ClockMode),
       kParameters + "\nACK NOT received  SElect CLOCK MODE!!", kErased},
      {"bit rate not acknowledged", mute(BootStep::BitRate),
       kParameters + "\nACK NOT received  Changing Baud RAte!!", kErased},
      {"new rate not acknowledged", mute(BootStep::NewRate),
       kParameters + "\nACK NOT  received  Baud Rate !!!!", kErased},
      {"finish not acknowledged", mute(BootStep::Finish),
       kParameters + "\nACK NOT  received   Finish Data Set !!!!", kErased},
      {"main kernel not acknowledged", mute(BootStep::MainKernel),
       kMainStart + "\nACK NOT received MAIN KERNEL ..66", kErased},
      {"no main kernel status", mute(BootStep::MainStatus), kMainStatus + "\nTime Out 7", kErased},
      {"main kernel status with a wrong sum",
       [](cardsim::BootRomConfig& c) {
         // The first four bytes add up to 0x64, and 0x100 - 0x64 is 0x9C. The status carries 0x9D,
         // so the message shows both.
         c.mainStatus = Hex({0x5F, 0x02, 0x03, 0x00, 0x9D});
       },
       kMainStatus + "\nError checking sum 9d ....9c", kErased},
      {"main kernel status over 256",
       [](cardsim::BootRomConfig& c) {
         // The sum is 0x201, above 256. The expected value is not cut to a byte: 0x100 - 0x201 is
         // -0x101, printed as fffffeff.
         c.mainStatus = Hex({0xFF, 0xFF, 0x03, 0x00, 0x00});
       },
       kMainStatus + "\nError checking sum 00 ....fffffeff", kErased},
      {"main kernel status of the write kernel",
       [](cardsim::BootRomConfig& c) {
         // The sum is right, 0x65 + 0x9B = 0x100, so it is the third byte, 0x04 instead of 0x03,
         // that is refused.
         c.mainStatus = Hex({0x5F, 0x02, 0x04, 0x00, 0x9B});
       },
       kMainStatus + "\nError 3", kErased},
      {"prepare not acknowledged", mute(BootStep::Prepare), kMainStatus + "\nACK NOT RECEIVE PrepareUser",
       kErased},
      // The boot area is complete: the card starts what it holds.
      {"no writer status", mute(BootStep::WriterStatus), kWriteStart + "\nTime Out 8", kBootArea},
      {"writer status of the main kernel",
       [](cardsim::BootRomConfig& c) {
         // The opposite case: a correct sum with 0x03, where the write kernel has to report 0x04.
         c.writerStatus = Hex({0x5F, 0x02, 0x03, 0x00, 0x9C});
       },
       kWriteStart + "\nError 4", kBootArea},
      {"boot area block refused", [](cardsim::BootRomConfig& c) { c.refuseBlock = 3; },
       kWriteStart + "\nACK NOT received  :( ", kErased},
      {"image block refused", [](cardsim::BootRomConfig& c) { c.refuseBlock = 9; }, kWriteStart, kErased,
       nullptr, " \rJob at 19.95 %\nACK NOT received  :( "},
  };
  for (const FailureCase& c : cases) {
    WorkDir dir;
    WriteKernels(dir);
    if (c.missingFile) std::remove(c.missingFile);
    dir.Write("fw.mot", MotText(PatternBytes(1024 + 1280, 26)));
    cardsim::CardConfig config = FirmwareCard();
    // The fault is set before the rig is built, since the card is made from this configuration.
    c.setup(config.bootrom);
    BootRig rig(config);
    bool written = true;
    EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written)) << c.name;
    EXPECT_FALSE(written) << c.name;
    const std::string& out = rig.console.out;
    // Most rows compare the whole output. The refused image block would need 256 progress lines,
    // so only its start and end are given: blocks count from 0, the boot area is 0 to 7, and block
    // 9 is the second of ten image blocks, hence 19.95 %.
    if (c.last.empty()) {
      EXPECT_EQ(c.expected + kEndingText, out) << c.name;
    } else {
      EXPECT_EQ(0u, out.find(c.expected)) << c.name;
      EXPECT_TRUE(EndsWithText(out, c.last + kEndingText)) << c.name << out.substr(out.size() - 100);
    }
    // The same sequence as after a success: the card is taken out of the boot ROM whatever step
    // failed.
    EXPECT_EQ(EntryThenEnding(), GpioWrites(rig.Card())) << c.name;
    EXPECT_EQ(c.after, rig.world.Card().Running()) << c.name;
  }
}

// A kernel that is missing, empty or a folder would be found only after the micro
// kernel has erased the flash: it is looked for before anything reaches the card.
TEST(ProgramBootMode, MissingKernelIsFoundBeforeTheCardIsTouched) {
  // Each entry pairs a kernel file with the way it is spoilt.
  for (const auto& broken : BrokenKernels()) {
    const std::string missing = broken.first + " " + broken.second;
    WorkDir dir;
    WriteKernels(dir);
    BreakKernel(dir, broken);
    dir.Write("fw.mot", MotText(PatternBytes(1024 + 1280, 26)));
    BootRig rig(FirmwareCard());
    bool written = true;
    EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written)) << missing;
    EXPECT_FALSE(written) << missing;
    EXPECT_EQ("\nFile load error\n\nThe micro was not programmed, nothing was sent to the card.",
              rig.console.out)
        << missing;
    // With no GPIO write the card was never reset, so its firmware is still running below.
    EXPECT_TRUE(GpioWrites(rig.Card()).empty()) << missing;
    EXPECT_EQ("firmware", rig.world.Card().Running()) << missing;
  }
}

TEST(ProgramBootMode, FaultsThatOnlyCostAMessage) {
  struct Case {
    const char* name;
    std::function<void(cardsim::BootRomConfig&)> setup;
    std::string expected;
  } cases[] = {
      {"write kernel not acknowledged",
       [](cardsim::BootRomConfig& c) { c.mute = cardsim::BootStep::WriteKernel; },
       kMainStatus + "OK\nACK NOT received  FDTWrite \n->WRITING .MOT FILE  TO FLASH MEMORY...\n"},
      {"writer status with a wrong sum",
       [](cardsim::BootRomConfig& c) {
         // The bytes add up to 0x65, so 0x9B would be due. The message shows 00 against 9b, yet
         // the dialogue goes on, because the third byte is the expected 0x04.
         c.writerStatus = Hex({0x5F, 0x02, 0x04, 0x00, 0x00});
       },
       kWriteStart + "\nError checking sum BINARY00 ....9b"},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    WriteKernels(dir);
    const std::vector<uint8_t> data = PatternBytes(1024, 27);
    dir.Write("fw.mot", MotText(data));
    cardsim::CardConfig config = FirmwareCard();
    c.setup(config.bootrom);
    BootRig rig(config);
    bool written = false;
    EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written)) << c.name;
    EXPECT_TRUE(written) << c.name;
    // The message is the only difference: the writing, the end text and the reboot follow as in a
    // dialogue without a fault.
    EXPECT_EQ(c.expected + kWriteEnd + kEndingText, rig.console.out) << c.name;
    ExpectFlashHolds(rig.Card(), data);
    EXPECT_EQ("firmware", rig.world.Card().Running()) << c.name;
  }
}

TEST(ProgramBootMode, SilentBootRomGivesTheRetryResultOnce) {
  WorkDir dir;
  WriteKernels(dir);
  const std::vector<uint8_t> data = PatternBytes(1024 + 128, 28);
  dir.Write("fw.mot", MotText(data));
  cardsim::CardConfig config = FirmwareCard();
  // Later than the time the dialogue waits, so the boot ROM stays silent for the whole window.
  config.bootrom.syncAfterMs = 25000;  // measured from each entry into the boot ROM
  BootRig rig(config);
  bool written = true;
  // The caller is asked to try again. The ending is left out: the card stays in the boot ROM and
  // the link at 9600, as checked below.
  EXPECT_EQ(55, rig.pgm.ProgramBootMode("fw.mot", &written));
  EXPECT_FALSE(written);
  EXPECT_EQ(kEntry + "\nNow Retry at lower baud rate.", rig.console.out);
  EXPECT_EQ(kBootEntry, GpioWrites(rig.Card()));
  EXPECT_EQ("bootrom", rig.world.Card().Running());
  EXPECT_EQ(9600u, rig.link.BaudRate());
  // Measured from the last GPIO write, which put the card into the boot ROM.
  const uint64_t syncMs = (rig.world.Clock().NowUs() - rig.Card().gpio.back().at) / 1000;
  EXPECT_GE(syncMs, 15000u);  // 5 s for the card to start, 10 s of 0x00 bytes
  EXPECT_LT(syncMs, 15300u);

  // The flag stays set: the second dialogue waits one more window, then gives up and
  // restarts the card rather than waiting for ever.
  rig.console.Clear();
  EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written));
  EXPECT_FALSE(written);
  const std::string timeout =
      "\nTime out...No old firmware...No communication..Reboot the card and try again...";
  EXPECT_EQ(kEntry + timeout + kEndingText, rig.console.out);
  EXPECT_EQ(std::string::npos, rig.console.out.find("Now Retry"));
}

TEST(ProgramBootMode, GpioFailuresAreReportedAndTheDialogueGoesOn) {
  WorkDir dir;
  WriteKernels(dir);
  dir.Write("fw.mot", MotText(PatternBytes(1024)));
  cardsim::CardConfig config = FirmwareCard();
  config.wire.bridgeFails = true;
  // The boot ROM would answer at once, so the silence can only come from the reset that did not
  // happen.
  config.bootrom.syncAfterMs = 0;
  BootRig rig(config);
  // Without the reset the firmware keeps running and never answers 0x00.
  EXPECT_EQ(55, rig.pgm.ProgramBootMode("fw.mot"));
  const std::string gpio = "\nCommand to GPIO failed";
  // One message for each of the three GPIO writes of the entry. There are none for an ending,
  // since the retry result comes without one.
  EXPECT_EQ("\nSet the device in boot rom mode." + gpio + gpio + gpio +
                "\n\n->CHECKING COMMUNICATION WITH SH2...\nNow Retry at lower baud rate.",
            rig.console.out);
}

TEST(ProgramBootMode, ImageFillingTheWholeBufferIsWritten) {
  WorkDir dir;
  WriteKernels(dir);
  // The boot area does not count towards the image buffer, so 1024 bytes more than its size still
  // fit.
  const std::vector<uint8_t> data = PatternBytes(1024 + kImageBufferSize, 29);
  dir.Write("fw.mot", MotText(data, 64));
  BootRig rig;
  bool written = false;
  rig.pgm.ProgramBootMode("fw.mot", &written);
  EXPECT_TRUE(written);
  ExpectFlashHolds(rig.Card(), data);
  EXPECT_TRUE(EndsWithText(rig.console.out, " \rJob at 99.95 %" + kWriteEnd + kEndingText));
}

TEST(ProgramBootMode, KernelFilesGiveTheirFirst4000Bytes) {
  WorkDir dir;
  // All three files are over the limit of 4000, one of them by a single byte. Only the first 4000
  // bytes of each may reach the card, and the rest is dropped without an error.
  const Kernels kernels = WriteKernels(dir, 5000, 5000, 4001);
  dir.Write("fw.mot", MotText(PatternBytes(1024)));
  BootRig rig;
  bool written = false;
  rig.pgm.ProgramBootMode("fw.mot", &written);
  EXPECT_TRUE(written);
  EXPECT_EQ(Slice(kernels.micro, 0, 4000), rig.Card().bootrom.microKernel);
  EXPECT_EQ(Slice(kernels.main, 0, 4000), rig.Card().bootrom.mainKernel);
  EXPECT_EQ(Slice(kernels.write, 0, 4000), rig.Card().bootrom.writeKernel);
  // The image ends with the boot area and adds no lines of its own, so one line per micro kernel
  // byte is left once the two 100 % lines are taken off.
  EXPECT_EQ(4000u, Occurrences(rig.console.out, "\rJob at ") - 1 - 1);  // beside the two 100 % lines
  // The ratio and its scaling are single precision: k = 3999 shows 100.02.
  EXPECT_NE(
      std::string::npos,
      rig.console.out.find("\rJob at 99.98 %\rJob at 100.00 %\rJob at 100.02 %\rJob at 100 %     \n\rOK"));
}

// An empty micro kernel once went out as its size alone, and the card's kernel chain
// started with nothing: it is refused with the others, before the card is touched.
TEST(ProgramBootMode, EmptyMicroKernelIsRefusedBeforeTheCard) {
  WorkDir dir;
  // The size given is that of the micro kernel; the other two files keep their default length.
  WriteKernels(dir, 0);
  dir.Write("fw.mot", MotText(PatternBytes(1024)));
  BootRig rig;
  bool written = true;
  EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written));
  EXPECT_FALSE(written);
  EXPECT_EQ(kKernelsMissingText, rig.console.out);
  // Refused before the first byte, so not even the size of the empty kernel was sent.
  EXPECT_EQ(0u, rig.Card().link.hostBytes);
  EXPECT_TRUE(rig.Card().bootrom.microKernel.empty());
}

// A card whose port goes in the middle of an image block: the port took the whole
// block before the loss could show, so its lines are all there, and the missing ACK
// ends the dialogue, never a success.
TEST(ProgramBootMode, PortLostInAnImageBlockEndsOnTheMissingAck) {
  WorkDir dir;
  WriteKernels(dir);
  dir.Write("fw.mot", MotText(PatternBytes(1024 + 1280, 27)));
  // The bytes sent by a run without a fault, used below to place the loss by counting back from
  // the end.
  uint64_t clean = 0;
  {
    BootRig rig;
    bool written = false;
    ASSERT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written));
    clean = rig.Card().link.hostBytes;
  }
  cardsim::CardConfig config = FirmwareCard();
  // A block takes 134 bytes on the line, 128 of them data. Going back four blocks from the end
  // leads to the start of the seventh.
  config.power.lossAtHostByte = clean - 4 * 134 + 94;  // 94 bytes into the seventh of ten image blocks
  BootRig rig(config);
  bool written = true;
  EXPECT_EQ(1, rig.pgm.ProgramBootMode("fw.mot", &written));
  EXPECT_FALSE(written);
  const std::string& out = rig.console.out;
  EXPECT_NE(std::string::npos, out.find(" \rJob at 69.95 %\nACK NOT received  :( \nReboot the device."))
      << out;
  // All 128 lines of the seventh block are there although the card was lost inside it, and none of
  // the eighth.
  EXPECT_EQ(7u * 128, Occurrences(out, " \rJob at "));
}
