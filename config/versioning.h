// A version of up to three numbers, read leniently from text.
#pragma once
#include <cstdint>
#include <string>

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

// True for a text of digits and points only, such as 1.20 or 2.10.7.
bool IsPlainVersion(const char* text);
// The version as Parse read it: "1.2", or "2.10.7" when it has a third number.
std::string VersionReading(const Versioning& version);
