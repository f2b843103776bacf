#include "core/files.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

InputFile::InputFile(const char* path) : file_(path ? std::fopen(path, "rb") : nullptr) {}

InputFile::~InputFile() {
  if (file_) std::fclose(file_);
}

bool FileSize(const char* path, uint64_t& size) {
  size = 0;
  if (!path) return false;
  std::error_code ec;
  const std::uintmax_t n = std::filesystem::file_size(std::filesystem::path(path), ec);
  if (ec) return false;
  size = static_cast<uint64_t>(n);
  return true;
}

FileRead ReadFileBlock(std::FILE* file, uint8_t* buffer, size_t count, int& error) {
  error = 0;
  if (!file || !buffer) {
    error = EBADF;
    return FileRead::Error;
  }
  errno = 0;
  const size_t got = std::fread(buffer, 1, count, file);
  if (got == count) return FileRead::Full;
  if (std::ferror(file)) {
    error = errno ? errno : EIO;
    return FileRead::Error;
  }
  return FileRead::Short;
}

bool FileShorterThan(const char* path, uint32_t bytes) {
  File file(std::fopen(path, "rb"));
  if (!file) return true;
  uint8_t chunk[256];
  uint32_t total = 0;
  while (total < bytes) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    if (got == 0) break;
    total += static_cast<uint32_t>(got);
  }
  return total < bytes;
}
