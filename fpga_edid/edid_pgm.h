// Writes a 128- or 256-byte EDID into the card.
#pragma once
#include <cstdint>
#include <string>

class LSerie;

// Why ProgramEdid would refuse the file at `path` (its name, that it opens, its 128 or
// 256 bytes), as it prints it before its failure ending; empty when accepted.
std::string JudgeEdid(const char* path);

class EdidPgm {
public:
  explicit EdidPgm(LSerie* link) : link_(link) {}
  virtual ~EdidPgm() = default;
  // True when the card answered "S".
  bool ProgramEdid(const char* path);

private:
  bool FailureEnding();

  LSerie* link_;
  uint8_t receive_[2048];
};
