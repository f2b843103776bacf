// The benchmark's package: a realistic set of update files, written into the
// working directory, and the protocol figures the lower bound is built from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Package {
  std::vector<uint8_t> microData;  // every data byte of the .mot file, in file order
  std::vector<uint8_t> microKernel, mainKernel, writeKernel;
  std::vector<uint8_t> driver;  // FDriver.bin and SFDriver.bin
  std::vector<uint8_t> device1, device5, fpga, edid;
};

// Sizes of the package; the defaults are those of a real card's release.
struct PackageSizes {
  size_t micro = 1024 + 262144;  // first pass plus a full image buffer
  size_t kernel = 4000;
  size_t driver = 0x2000;
  size_t device = 1 << 20;
  size_t fpga = 500000;
  size_t edid = 256;
};

Package MakePackage(const PackageSizes& sizes);
// Writes the files and an Updater.ini that forces every component.
void WritePackage(const Package& p, const std::string& dir);

// S-record text of `data`: S0, S3 records of 32 bytes, S7 and the end-of-image record.
std::string MotText(const std::vector<uint8_t>& data);
