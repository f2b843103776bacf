// Writes a 128- or 256-byte EDID into the card.
#pragma once
#include <cstdint>

class LSerie;

class EdidPgm {
public:
  explicit EdidPgm(LSerie* link) : link_(link) {}
  virtual ~EdidPgm() = default;
  // True when the card answered "S".
  bool ProgramEdid(const char* path);

private:
  LSerie* link_;
  uint8_t receive_[2048];
};
