// An image or driver file read into memory for one programming or verify run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class VxpImage {
public:
  static constexpr uint32_t kMaxFileBytes = 2u * 1024u * 1024u;
  // Bytes past the end of the file read as erased flash.
  static constexpr uint8_t kFill = 0xFF;

  // False (with its message printed) when the buffer or the file is not available.
  bool Load(const char* path);
  // The same, with the message returned instead of printed (empty when loaded).
  std::string Read(const char* path);
  uint32_t Size() const { return size_; }
  // The word at `offset`, first byte low; bytes past the end read as kFill.
  uint16_t Word(uint32_t offset) const;

private:
  uint8_t Byte(uint32_t offset) const { return offset < size_ ? data_[offset] : kFill; }

  std::unique_ptr<uint8_t[]> data_;
  uint32_t size_ = 0;
};

// The driver's code lies from kIspDriverStart to kIspDriverEnd, loaded in blocks.
constexpr uint32_t kIspDriverStart = 0x800;
constexpr uint32_t kIspDriverEnd = 0x2000;
constexpr uint32_t kIspDriverBlock = 16;

// The ISP driver a device is programmed through ("SFDriver.bin", "FDriver.bin"), or null.
const char* IspDriverName(int32_t device);
// Why ProgramDevice would refuse `path` for `device` before the driver goes out (the
// image's name, length and header), as it prints it; empty when accepted.
std::string JudgeVxpImage(uint16_t device, const char* path);
// Why loading the device's ISP driver file would fail, as printed; empty when it loads.
std::string JudgeIspDriver(uint16_t device);
std::string IspDriverTooShortText(const char* driver);
