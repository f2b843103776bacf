// Input files: closed on every path out of their scope, sizes from the file system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

bool FileExists(const char* path);

// A C file that is closed on every path out of its scope.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The same, for code that keeps the C library's handle in view.

class InputFile {
public:
  explicit InputFile(const char* path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  std::FILE* Get() const { return file_; }

private:
  std::FILE* file_;
};

// The size in the file's directory entry; false when it cannot be had (or is no regular file).
bool FileSize(const char* path, uint64_t& size);

enum class FileRead { Full, Short, Error };
// Reads exactly `count` bytes; on Error, `error` holds the C library's errno.
FileRead ReadFileBlock(std::FILE* file, uint8_t* buffer, size_t count, int& error);

// True when the file cannot be opened or holds fewer than `bytes` bytes.
bool FileShorterThan(const char* path, uint32_t bytes);
