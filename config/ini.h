// Reads single values from a small INI-style text file.
#pragma once
#include <cstddef>

class Ini {
public:
  Ini();
  virtual ~Ini();
  // False (and nothing stored) when the name fails ValidateIniFile or does not fit kNameSize.
  bool SetFileName(const char* name);
  // `capacity` is the size of `value`; a longer value is refused (false, empty value,
  // and *tooLong set when asked for).
  bool GetField(const char* section, const char* key, char* value, size_t capacity = kValueSize,
                bool* tooLong = nullptr);

  static constexpr size_t kValueSize = 104;
  static constexpr size_t kNameSize = 260;

private:
  char fileName_[kNameSize];
};

bool ValidateIniFile(const char* name);
// `dst` must hold strlen(src) + 1 bytes.
void RemoveBlanks(const char* src, char* dst);
