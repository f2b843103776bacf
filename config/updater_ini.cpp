#include "config/updater_ini.h"

#include <cstdio>
#include <cstring>

#include "config/card_models.h"
#include "config/ini.h"
#include "config/versioning.h"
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

namespace {
// The extra readers stay quiet about a missing file: its first reader reports it.
bool IniReadable() {
  std::FILE* f = std::fopen(kIniFileName, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

bool HasField(Ini& ini, const char* section, const char* key) {
  char value[Ini::kValueSize];
  bool tooLong = false;
  return ini.GetField(section, key, value, sizeof value, &tooLong) || tooLong;
}
}  // namespace

bool ComponentInPackage(uint8_t number) {
  const char* key = ComponentKey(number);
  if (!key || !IniReadable()) return false;
  Ini ini;
  ini.SetFileName(kIniFileName);
  return HasField(ini, "Device Version", key) || HasField(ini, "Device Firmware", key) ||
         HasField(ini, "Force Update", key);
}

bool ConfiguredVersionUsable(uint8_t number) {
  const char* key = ComponentKey(number);
  if (!key || !IniReadable()) return false;
  Ini ini;
  ini.SetFileName(kIniFileName);
  char value[Ini::kValueSize];
  Versioning version;
  return ini.GetField("Device Version", key, value, sizeof value) && version.Parse(value);
}

std::vector<std::string> VersionTextNotes() {
  std::vector<std::string> notes;
  if (!IniReadable()) return notes;
  Ini ini;
  ini.SetFileName(kIniFileName);
  for (uint8_t number : {kTargetMicro, kTargetDevice1, kTargetDevice5, kTargetFpga}) {
    const char* key = ComponentKey(number);
    char value[Ini::kValueSize];
    if (!ini.GetField("Device Version", key, value, sizeof value)) continue;
    // Trailing blanks are read past like any other character, and harm nothing.
    std::string text = value;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || IsPlainVersion(text.c_str())) continue;
    Versioning version;
    const std::string reading = version.Parse(value) ? "read as " + VersionReading(version)
                                                     : std::string("no version can be read from it");
    notes.push_back(std::string("[Device Version] ") + key + "=" + text + ": not only digits and dots, " +
                    reading);
  }
  return notes;
}
