#include "vxp/vxp_image.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/console.h"
#include "core/files.h"
#include "core/text_format.h"
#include "core/text_parse.h"
#include "vxp/vxp_devices.h"

bool VxpImage::Load(const char* path) {
  const std::string problem = Read(path);
  ConsoleWrite(problem.c_str());
  return problem.empty();
}

std::string VxpImage::Read(const char* path) {
  data_.reset(new (std::nothrow) uint8_t[kMaxFileBytes]);
  if (!data_) return "\nUnable to allocate memory.";
  File file(std::fopen(path, "rb"));
  if (!file) {
    data_.reset();
    return Formatted("\nUnable to open file : %s", path);
  }
  size_ = static_cast<uint32_t>(std::fread(data_.get(), 1, kMaxFileBytes, file.get()));
  // A directory opens on some systems but reads nothing: that is no image.
  if (std::ferror(file.get())) {
    data_.reset();
    return Formatted("\nUnable to read file : %s", path);
  }
  return std::string();
}

uint16_t VxpImage::Word(uint32_t offset) const {
  return static_cast<uint16_t>(Byte(offset) | (Byte(offset + 1) << 8));
}

namespace {
constexpr uint32_t kHeaderBytes = 256;
}  // namespace

const char* IspDriverName(int32_t device) {
  const VxpDevice* d = FindVxpDevice(device);
  return d ? d->driver : nullptr;
}

std::string JudgeVxpImage(uint16_t device, const char* path) {
  if (!FileExists(path) || !EndsWith(path, ".bin")) {
    return Formatted("\nThe Device%d update file %s is invalid.", device, path);
  }
  // Found before the driver goes out: an image of nothing programs nothing. A folder
  // holds no data on every system, though only some let it be opened.
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) {
    File file(std::fopen(path, "rb"));
    if (!file) return Formatted("\nUnable to open file : %s", path);
  }
  if (FileShorterThan(path, 1)) {
    return Formatted("\nThe Device%d update file %s holds no data.", device, path);
  }
  if (HasHeader(device) && FileShorterThan(path, kHeaderBytes)) {
    return Formatted("\nThe Device%d update file %s is shorter than its 256-byte header.", device, path);
  }
  return std::string();
}

std::string IspDriverTooShortText(const char* driver) {
  return Formatted("\nThe ISP driver %s holds no driver code.", driver);
}

std::string JudgeIspDriver(uint16_t device) {
  const char* driver = IspDriverName(device);
  if (!driver) return std::string();
  VxpImage image;
  const std::string problem = image.Read(driver);
  if (!problem.empty()) return problem;
  // The loader sends whole blocks from kIspDriverStart on: a shorter file loads nothing,
  // and calling a driver that was never loaded runs whatever the VXP's RAM holds.
  if (image.Size() < kIspDriverStart + kIspDriverBlock) {
    return IspDriverTooShortText(driver);
  }
  return std::string();
}
