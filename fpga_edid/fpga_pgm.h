// Sends an FPGA bitstream to the card in blocks.
#pragma once
#include <cstdint>

class LSerie;

class FpgaPgm {
public:
  explicit FpgaPgm(LSerie* link) : link_(link) {}
  virtual ~FpgaPgm() = default;
  // True when every block was accepted.
  bool ProgramFpga(const char* path);
  // 1 block accepted, 0 failed.
  int SendBlock(uint16_t length, const uint8_t* bytes);

private:
  LSerie* link_;
};
