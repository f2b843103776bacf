#include "vxp/vxp_image.h"

#include <cstdio>
#include <new>

#include "link/console.h"

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}  // namespace

bool VxpImage::Load(const char* path) {
  data_.reset(new (std::nothrow) uint8_t[kMaxFileBytes]);
  if (!data_) {
    ConsoleWrite("\nUnable to allocate memory.");
    return false;
  }
  File file(std::fopen(path, "rb"));
  if (!file) {
    data_.reset();
    ConsolePrintf("\nUnable to open file : %s", path);
    return false;
  }
  size_ = static_cast<uint32_t>(std::fread(data_.get(), 1, kMaxFileBytes, file.get()));
  // A directory opens on some systems but reads nothing: that is no image.
  if (std::ferror(file.get())) {
    data_.reset();
    ConsolePrintf("\nUnable to read file : %s", path);
    return false;
  }
  return true;
}

uint16_t VxpImage::Word(uint32_t offset) const {
  return static_cast<uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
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
