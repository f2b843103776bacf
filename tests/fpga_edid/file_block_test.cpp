// Reading the upload files: sizes from the file system, full, short and failed reads.
#include <gtest/gtest.h>

#include "core/files.h"
#include "tests/support/work_dir.h"

namespace {

TEST(FileBlock, SizeFromFileSystem) {
  WorkDir dir;
  dir.Write("a.bin", PatternBytes(1234, 2));
  dir.Write("empty.bin", std::vector<uint8_t>());
  dir.MakeDir("d.bin");
  uint64_t size = 99;
  EXPECT_TRUE(FileSize("a.bin", size));
  EXPECT_EQ(size, 1234u);
  EXPECT_TRUE(FileSize("empty.bin", size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(FileSize("d.bin", size));
  EXPECT_EQ(size, 0u);
  EXPECT_FALSE(FileSize("missing.bin", size));
  EXPECT_FALSE(FileSize(nullptr, size));
}

TEST(FileBlock, FullThenShortRead) {
  WorkDir dir;
  const auto data = PatternBytes(50, 3);
  dir.Write("a.bin", data);
  InputFile file("a.bin");
  ASSERT_TRUE(file.IsOpen());
  uint8_t buf[40];
  int error = -1;
  EXPECT_EQ(ReadFileBlock(file.Get(), buf, 40, error), FileRead::Full);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 40), std::vector<uint8_t>(data.begin(), data.begin() + 40));
  EXPECT_EQ(ReadFileBlock(file.Get(), buf, 40, error), FileRead::Short);
}

TEST(FileBlock, ReadErrorKeepsPlatformError) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows C runtime sets no error for a read from a write-only stream";
#endif
  WorkDir dir;
  // A stream opened for writing only cannot be read: the C library reports it.
  std::FILE* f = std::fopen("w.bin", "wb");
  ASSERT_NE(f, nullptr);
  uint8_t buf[8];
  int error = 0;
  EXPECT_EQ(ReadFileBlock(f, buf, 8, error), FileRead::Error);
  EXPECT_NE(error, 0);
  std::fclose(f);
  EXPECT_FALSE(InputFile("missing.bin").IsOpen());
}

}  // namespace
