// Placeholder until the INI reader lands.
#include "config/ini.h"

Ini::Ini() { fileName_[0] = '\0'; }
Ini::~Ini() = default;
bool Ini::SetFileName(const char*) { return false; }
bool Ini::GetField(const char*, const char*, char* value, size_t capacity) {
  if (value && capacity) value[0] = '\0';
  return false;
}
bool ValidateIniFile(const char*) { return false; }
void RemoveBlanks(const char*, char* dst) {
  if (dst) dst[0] = '\0';
}
