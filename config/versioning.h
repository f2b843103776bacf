// A version of up to three numbers, read leniently from text.
#pragma once
#include <cstdint>

class Versioning {
public:
  Versioning() = default;
  virtual ~Versioning() = default;
  bool Parse(const char* text);

  uint16_t first = 0;
  uint16_t second = 0;
  uint16_t third = 0;
};

// 1 left higher, -1 left lower, 0 equal, -2 either missing.
int Compare(const Versioning* left, const Versioning* right);
