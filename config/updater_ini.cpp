#include "config/updater_ini.h"

#include <cstring>

#include "config/ini.h"
#include "link/helpers.h"

const char* ComponentKey(uint8_t number) {
  switch (number) {
    case kTargetDevice1: return "device1";
    case kTargetDevice5: return "device5";
    case kTargetFpga: return "FPGA";
    case kTargetMicro: return "Micro";
    case kTargetEdid: return "EDID";
    default: return nullptr;
  }
}

int ReadCardType() {
  Ini ini;
  ini.SetFileName(kIniFileName);
  char value[Ini::kValueSize];
  if (!ini.GetField("Hardware", "Card Type", value, sizeof value)) return 99;
  if (std::strlen(value) < 2) return 99;
  char upper[Ini::kValueSize];
  ToUpperCopyN(value, upper, sizeof upper);
  char name[Ini::kValueSize];
  RemoveBlanks(upper, name);
  if (std::strcmp(name, "HDMITO3GSDI") == 0) return 7;
  if (std::strcmp(name, "SL-3GSDITOHDMI") == 0) return 9;
  if (std::strcmp(name, "3GSDITOHDMI") == 0) return 8;
  return 99;
}

bool FindFirmwareFile(uint8_t number, char* path) {
  if (!path) return false;
  path[0] = '\0';
  const char* key = ComponentKey(number);
  if (!key) return false;
  Ini ini;
  ini.SetFileName(kIniFileName);
  if (!ini.GetField("Device Firmware", key, path, kPathSize)) return false;
  return FileExists(path);
}
