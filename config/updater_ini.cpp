#include "config/updater_ini.h"

#include <cstring>

#include "config/card_models.h"
#include "config/ini.h"
#include "core/files.h"
#include "core/text_parse.h"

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
  if (!ini.GetField("Hardware", "Card Type", value, sizeof value)) return kCardUnknown;
  if (std::strlen(value) < 2) return kCardUnknown;
  char upper[Ini::kValueSize];
  ToUpperCopyN(value, upper, sizeof upper);
  char name[Ini::kValueSize];
  RemoveBlanks(upper, name);
  const CardModel* m = CardModelOfIniName(name);
  return m ? m->code : kCardUnknown;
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
