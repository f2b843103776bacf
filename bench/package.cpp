#include "bench/package.h"

#include <cstdio>
#include <fstream>

namespace {

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 8);
  }
  return v;
}

std::string Record(char type, uint32_t address, const uint8_t* data, size_t n, int addressBytes) {
  std::vector<uint8_t> bytes;
  bytes.push_back(static_cast<uint8_t>(static_cast<size_t>(addressBytes) + n + 1));
  for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data, data + n);
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  bytes.push_back(static_cast<uint8_t>(~sum));
  std::string text = std::string("S") + type;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text + "\r\n";
}

void Put(const std::string& dir, const std::string& name, const std::string& content) {
  std::ofstream f(dir + "/" + name, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void Put(const std::string& dir, const std::string& name, const std::vector<uint8_t>& content) {
  Put(dir, name, std::string(content.begin(), content.end()));
}

}  // namespace

std::string MotText(const std::vector<uint8_t>& data) {
  const uint8_t name[] = {'b', 'e', 'n', 'c', 'h'};
  std::string text = Record('0', 0, name, sizeof name, 2);
  for (size_t at = 0; at < data.size(); at += 32) {
    const size_t n = data.size() - at < 32 ? data.size() - at : 32;
    text += Record('3', static_cast<uint32_t>(at), data.data() + at, n, 4);
  }
  text += Record('7', 0, nullptr, 0, 4);
  return text + Record('3', 0xFFFF0000u, nullptr, 0, 4);
}

Package MakePackage(const PackageSizes& s) {
  Package p;
  p.microData = Noise(s.micro, 1);
  p.microKernel = Noise(s.kernel, 2);
  p.mainKernel = Noise(s.kernel, 3);
  p.writeKernel = Noise(s.kernel, 4);
  p.driver = Noise(s.driver, 5);
  p.device1 = Noise(s.device, 6);
  p.device5 = Noise(s.device, 7);
  p.fpga = Noise(s.fpga, 8);
  p.edid = Noise(s.edid, 9);
  return p;
}

void WritePackage(const Package& p, const std::string& dir) {
  Put(dir, "Updater.ini",
      "[Setup]\r\ncomport=COM7\r\n[Hardware]\r\nCard Type=HDMITO3GSDI\r\n"
      "[Device Version]\r\ndevice1=1.10\r\ndevice5=1.10\r\nFPGA=1.02\r\nMicro=2.05\r\n"
      "[Device Firmware]\r\ndevice1=d1.bin\r\ndevice5=d5.bin\r\nFPGA=fpga.bin\r\n"
      "Micro=micro.mot\r\nEDID=edid.bin\r\n");
  Put(dir, "micro.mot", MotText(p.microData));
  Put(dir, "uGen7144.cde", p.microKernel);
  Put(dir, "Genm7144.cde", p.mainKernel);
  Put(dir, "Genw7144.cde", p.writeKernel);
  Put(dir, "FDriver.bin", p.driver);
  Put(dir, "SFDriver.bin", p.driver);
  Put(dir, "d1.bin", p.device1);
  Put(dir, "d5.bin", p.device5);
  Put(dir, "fpga.bin", p.fpga);
  Put(dir, "edid.bin", p.edid);
}
