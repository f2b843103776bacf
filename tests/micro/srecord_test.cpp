/*
 * Checks the two S-record readers, one filling a flash block and one a whole image, and the check
 * of a complete .mot file. The readers take one record per call and keep their place in a buffer,
 * a fill count and a ready flag, which small structs here hold between calls. Tests write their
 * text to a temporary directory first and then count the reads, so the number of calls has to
 * match the number of records in the text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "micro/srecord.h"
#include "tests/micro/flash_fixture.h"

namespace {

// unique_ptr does not call its deleter on null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The file is opened by its bare name, so `dir` has to be the current directory and must outlive
// the reads. Binary mode keeps the "\r\n" endings as written.
File TextFile(const WorkDir& dir, const std::string& text) {
  dir.Write("in.mot", text);
  return File(std::fopen("in.mot", "rb"));
}

// Counts up from `first` and wraps at 256: Bytes(4, 0x40) gives 40 41 42 43.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Holds what the block reader carries from call to call. The 0xEE filling makes bytes that no
// record wrote stand out. A test that goes on after a full block clears `ready` itself.
struct BlockReader {
  uint8_t block[kBlockBufferSize];
  uint32_t fill = 0;
  int32_t ready = 0;
  BlockReader() { std::memset(block, 0xEE, sizeof block); }
  void Read(FILE* f) { ReadBlockRecordInto(f, block, fill, ready); }
  std::vector<uint8_t> Block() const { return std::vector<uint8_t>(block, block + kFlashBlockSize); }
};

struct ImageReader {
  // The 64 bytes past the image buffer are a guard zone: they must still read 0xEE after an
  // overlong image.
  std::vector<uint8_t> image = std::vector<uint8_t>(kImageBufferSize + 64, 0xEE);
  uint32_t total = 0;
  uint32_t fill = 0;
  int32_t ready = 0;
  void Read(FILE* f) { ReadImageRecordInto(f, image.data(), &total, fill, ready); }
};

}  // namespace

TEST(BlockRecords, EighthRecordOfSixteenBytesCompletesTheBlock) {
  WorkDir dir;
  CaptureConsole console;
  std::string text = Record('0', 0, {'h', 'i'}, 2) + "\r\n";
  const std::vector<uint8_t> data = PatternBytes(128, 3);
  text += DataRecords(data, 0x400, 16);
  File f = TextFile(dir, text);
  BlockReader r;
  r.Read(f.get());  // header
  // The flag is looked at before each read, so it must still be 0 after seven records (112 bytes)
  // and turn 1 only with the eighth (128).
  for (int record = 1; record <= 8; ++record) {
    EXPECT_EQ(0, r.ready) << record;
    r.Read(f.get());
  }
  EXPECT_EQ(1, r.ready);
  EXPECT_EQ(data, r.Block());
  EXPECT_EQ("", console.out);
}

TEST(BlockRecords, RecordRunningPastTheBlockCarriesItsTailIntoTheNext) {
  WorkDir dir;
  CaptureConsole console;
  const std::vector<uint8_t> data = PatternBytes(48 * 6, 5);  // 288 bytes: 128 + 128 + 32
  File f = TextFile(dir, DataRecords(data, 0, 48));
  BlockReader r;
  r.Read(f.get());
  r.Read(f.get());
  EXPECT_EQ(0, r.ready);
  r.Read(f.get());  // 144 bytes in: the block is complete, 16 wait behind it
  ASSERT_EQ(1, r.ready);
  EXPECT_EQ(Slice(data, 0, 128), r.Block());
  // The caller takes the block by clearing the flag; the next read then moves the 16 waiting bytes
  // to the front and adds its own 48 behind them.
  r.ready = 0;
  r.Read(f.get());  // 16 carried + 48
  r.Read(f.get());
  EXPECT_EQ(0, r.ready);
  r.Read(f.get());  // 16 + 144 = 160
  ASSERT_EQ(1, r.ready);
  EXPECT_EQ(Slice(data, 128, 128), r.Block());
  // The fill count covers the full block and its tail, 128 + 32, until a further read moves the
  // tail down.
  EXPECT_EQ(160u, r.fill);
  EXPECT_EQ(Slice(data, 256, 32), std::vector<uint8_t>(r.block + 128, r.block + 160));
}

TEST(BlockRecords, OnlyTypeThreeRecordsCarryData) {
  WorkDir dir;
  CaptureConsole console;
  // The records are parted by blanks instead of line ends, which shows that the reader goes word
  // by word. The first six are of other types and must leave the fill count at 0. The count field
  // covers address, data and checksum, so a type 3 record with four data bytes has 4 + 4 + 1 = 9.
  const std::string text = Record('1', 0x1234, Bytes(8, 1), 2) + " " + Record('2', 0x123456, Bytes(8, 1), 3) +
                           " " + Record('5', 0x0003, {}, 2) + " " + Record('8', 0x1000, {}, 3) + " " +
                           Record('9', 0x1000, {}, 2) + " " + Record('7', 0x1000, {}) + " " +
                           Record('3', 0x10, Bytes(4, 0x40)) + " " + Record('3', 0x20, {}) + "\n";
  File f = TextFile(dir, text);
  BlockReader r;
  for (int i = 0; i < 6; ++i) r.Read(f.get());
  EXPECT_EQ(0u, r.fill);
  r.Read(f.get());  // count 9: four data bytes
  EXPECT_EQ(4u, r.fill);
  EXPECT_EQ(Bytes(4, 0x40), std::vector<uint8_t>(r.block, r.block + 4));
  r.Read(f.get());  // count 5: none
  EXPECT_EQ(4u, r.fill);
  EXPECT_EQ(0, r.ready);
  EXPECT_EQ("", console.out);
}

TEST(BlockRecords, BadWordsAreReportedAndSkipped) {
  // Each word breaks one rule. In the lower-case hex case the first 12 characters (type, count,
  // address) stay valid and the data digits do not. In the count case 0x10 promises 16 bytes, but
  // 4 + 5 + 1 = 10 follow.
  struct Case {
    const char* name;
    std::string word;
  } cases[] = {
      {"lower-case s",
       "s30900000000"
       "01020304"
       "EF"},
      {"lower-case hex", Record('3', 0, Bytes(4, 0xA0)).substr(0, 12) + "a0a1a2a3" + "00"},
      {"count longer than the text",
       "S31000000000"
       "0102030405"
       "00"},
      {"odd digits", Record('3', 0, Bytes(4, 1)) + "0"},
      {"300 characters", "S3" + std::string(298, '0')},
      {"no record", "HELLO"},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    CaptureConsole console;
    File f = TextFile(dir, c.word + "\n" + Record('3', 0, Bytes(4, 7)) + "\n");
    BlockReader r;
    r.Read(f.get());
    EXPECT_EQ("\nError...File .mot corrupted", console.out) << c.name;
    EXPECT_EQ(0u, r.fill) << c.name;
    // The bad word must be used up whole by the first call, even at 300 characters, or this read
    // would meet its rest instead of the good record.
    r.Read(f.get());
    EXPECT_EQ(4u, r.fill) << c.name;
    EXPECT_EQ(Bytes(4, 7), std::vector<uint8_t>(r.block, r.block + 4)) << c.name;
  }
}

TEST(BlockRecords, EndOfFileReportsOnEveryCall) {
  WorkDir dir;
  CaptureConsole console;
  // Blanks and line ends hold no word, so the very first read is already at the end of the file.
  File f = TextFile(dir, "  \r\n");
  BlockReader r;
  r.Read(f.get());
  r.Read(f.get());
  EXPECT_EQ("\nError...File .mot corrupted\nError...File .mot corrupted", console.out);
  EXPECT_EQ(0, r.ready);
}

TEST(ImageRecords, EndOfImageRecordStopsWithoutStoringItsData) {
  WorkDir dir;
  CaptureConsole console;
  // Both data records name address 0x2000, yet 32 bytes are expected one after the other: data is
  // stored in file order, not by address. The record at 0xFFFF8000 ends the image, and its 0x55
  // bytes must not appear at offset 32.
  const std::string text = Record('3', 0x2000, Bytes(16, 0)) + "\n" + Record('3', 0x2000, Bytes(16, 0x80)) +
                           "\n" + Record('7', 0x2000, {}) + "\n" + Record('3', 0xFFFF8000u, Bytes(8, 0x55)) +
                           "\n" + Record('3', 0x3000, Bytes(8, 0x99)) + "\n";
  File f = TextFile(dir, text);
  ImageReader r;
  for (int i = 0; i < 3; ++i) r.Read(f.get());
  EXPECT_EQ(0, r.ready);  // the type 7 record does not end the image
  EXPECT_EQ(32u, r.total);
  r.Read(f.get());
  EXPECT_EQ(1, r.ready);
  EXPECT_EQ(32u, r.total);
  EXPECT_EQ(0u, r.fill);
  std::vector<uint8_t> expected = Bytes(16, 0);
  const std::vector<uint8_t> second = Bytes(16, 0x80);
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(expected, Slice(r.image, 0, 32));
  EXPECT_EQ(0xEE, r.image[32]);
  EXPECT_EQ("", console.out);
}

TEST(ImageRecords, NothingIsStoredBeyondTheImageBuffer) {
  WorkDir dir;
  CaptureConsole console;
  // Two records more than the whole hundreds that fit give 101 to 200 bytes too many, enough to
  // run over the 64 guard bytes if the limit failed.
  const size_t records = kImageBufferSize / 100 + 2;
  std::string text;
  // One record takes 215 characters: 2 for the type, 2 for the count, 8 for the address, 200 for
  // the data, 2 for the checksum and the newline.
  text.reserve(records * 215);
  const std::vector<uint8_t> data = Bytes(100, 1);
  for (size_t i = 0; i < records; ++i) text += Record('3', 0, data) + "\n";
  File f = TextFile(dir, text);
  ImageReader r;
  for (size_t i = 0; i < records; ++i) r.Read(f.get());
  EXPECT_EQ(kImageBufferSize, r.total);
  EXPECT_EQ(kImageBufferSize, r.fill);
  EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), Slice(r.image, kImageBufferSize, 64));
}

TEST(MotCheck, AcceptsWellFormedFiles) {
  // The sizes sit at the edges: 1024 bytes with nothing behind them, a last part that does not
  // fill a 128-byte block, and an image part exactly as large as the buffer. With 48 bytes per
  // record, the 22nd record runs across the 1024 mark.
  struct Case {
    size_t bytes, perRecord;
  } cases[] = {{1024, 16}, {1024 + 1280, 16}, {1024 + 1000, 32}, {3000, 48}, {1024 + kImageBufferSize, 64}};
  for (const Case& c : cases) {
    WorkDir dir;
    dir.Write("a.mot", MotText(PatternBytes(c.bytes), c.perRecord));
    EXPECT_EQ(MotProblem::None, CheckMotFile("a.mot").problem) << c.bytes;
  }
}

TEST(MotCheck, ReadsNothingBehindTheEndOfImage) {
  WorkDir dir;
  // The trailing words are not valid records, so the check would fail if it read on after the
  // end-of-image record.
  dir.Write("a.mot", MotText(PatternBytes(1100)) + "garbage s3zz\n");
  EXPECT_EQ(MotProblem::None, CheckMotFile("a.mot").problem);
}

TEST(MotCheck, RefusesFaultyFilesWithTheirMessage) {
  for (const MalformedMot& c : MalformedMotFiles()) {
    WorkDir dir;
    CaptureConsole console;
    dir.Write("a.mot", c.text);
    const MotCheck check = CheckMotFile("a.mot");
    EXPECT_EQ(c.problem, check.problem) << c.name;
    PrintMotProblem(check);
    EXPECT_EQ(c.message + kRefusedTrailer, console.out) << c.name;
  }
}

TEST(MotCheck, RefusesWhatCannotBeRead) {
  WorkDir dir;
  CaptureConsole console;
  // On some platforms fopen succeeds on a directory and the first read fails, so a successful open
  // alone must not count as readable.
  dir.MakeDir("dir.mot");
  EXPECT_EQ(MotProblem::Unreadable, CheckMotFile("missing.mot").problem);
  EXPECT_EQ(MotProblem::Unreadable, CheckMotFile("dir.mot").problem);
  EXPECT_EQ(MotProblem::Unreadable, CheckMotFile(nullptr).problem);
  PrintMotProblem(CheckMotFile("dir.mot"));
  EXPECT_EQ("\nFile load error\n" + kRefusedTrailer, console.out);
}

// Files as the usual tools write them, with the end-of-image record appended.
TEST(MotCheck, AcceptsObjcopyAndSrecCatFiles) {
  if (!kHostTools) GTEST_SKIP() << "objcopy and srec_cat are host tools";
  struct Case {
    const char* command;
  } cases[] = {
      {"objcopy -I binary -O srec --srec-forceS3 --srec-len 16 --change-addresses 0x1000 in.bin out.mot"},
      {"objcopy -I binary -O srec --srec-forceS3 --srec-len 48 --change-addresses 0x1000 in.bin out.mot"},
      {"srec_cat in.bin -binary -offset 0x1000 -o out.mot -Address_Length=4 -Output_Block_Size=16"},
      {"srec_cat in.bin -binary -offset 0x1000 -o out.mot -Address_Length=4 -Output_Block_Size=100"},
  };
  for (const Case& c : cases) {
    WorkDir dir;
    dir.Write("in.bin", PatternBytes(2500, 9));
    ASSERT_TRUE(RunTool(c.command)) << c.command;
    std::string text = dir.Read("out.mot");
    // The tools close the file with a type 7 record, which does not end the image here; without
    // the appended record the check finds no end.
    EXPECT_EQ(MotProblem::NoEnd, CheckMotFile("out.mot").problem) << c.command;
    dir.Write("out.mot", text + EndOfImage() + "\n");
    EXPECT_EQ(MotProblem::None, CheckMotFile("out.mot").problem) << c.command;
  }
}
