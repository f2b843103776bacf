#include "app/package_check.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/component_files.h"
#include "app/program.h"
#include "config/card_models.h"
#include "config/ini.h"
#include "config/ini_names.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "core/files.h"
#include "core/text_parse.h"

namespace {

using Lines = std::vector<std::string>;

bool Readable(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The value as the update reads it; false when missing (or too long to be read).
bool Field(const char* section, const char* key, char* value, size_t capacity) {
  Ini ini;
  ini.SetFileName(kIniFileName);
  return ini.GetField(section, key, value, capacity);
}

// As the update reads it: missing counts as forced, a text not starting with a digit as 0.
uint16_t Force(const char* key, Lines& findings) {
  char value[Ini::kValueSize];
  if (!Field("Force Update", key, value, sizeof value)) return 1;
  uint16_t force = 0;
  ParseDecimal16(&force, value);
  if (!IsDigit(value[0])) {
    findings.push_back(std::string("[Force Update] ") + key + "=" + value +
                       ": not a number, read as 0 (not forced)");
  }
  return force;
}

void JudgeFile(uint8_t number, const char* path, Lines& findings) {
  for (const FileFinding& f : ComponentFileFindings(number, path)) findings.push_back(f.line);
}

// The configured version's text, when it is not only digits and dots.
void NoteVersionText(const char* key, Lines& findings) {
  const std::string prefix = std::string("[Device Version] ") + key + "=";
  for (const std::string& note : VersionTextNotes()) {
    if (note.compare(0, prefix.size(), prefix) == 0) findings.push_back(note);
  }
}

// The component's findings and verdict; `cardType` as ReadCardType gives it.
std::string CheckComponent(uint8_t number, int cardType, Lines& findings) {
  const char* key = ComponentKey(number);
  // The update leaves a component the package does not carry alone, as it should.
  if (!ComponentInPackage(number)) return "not in this package";
  const uint16_t force = Force(key, findings);
  if (number == kTargetEdid) {
    // The EDID has no version: it is written only when forced, and only for its card type.
    if (!CardTakesEdid(cardType)) return "not written for this card type";
    if (force == 0) return "not written (Force Update is 0)";
  } else if (force == 0 && !ConfiguredVersionUsable(number)) {
    findings.push_back(std::string("[Device Version] ") + key +
                       ": missing or no version, and Force Update is 0: the update would not check it");
    return "faulty (not checked)";
  } else {
    NoteVersionText(key, findings);
  }
  char path[kPathSize];
  if (!Field("Device Firmware", key, path, sizeof path)) {
    findings.push_back(std::string("[Device Firmware] ") + key + ": names no file");
    return "faulty (no file)";
  }
  const size_t n = std::strlen(path);
  // The reader keeps a trailing blank as part of the value.
  if (n > 0 && path[n - 1] == ' ') {
    findings.push_back(std::string(path) +
                       ": the name in Updater.ini ends with a space, which is part of it");
  }
  if (!FileExists(path)) {
    findings.push_back(std::string(path) + ": missing");
  } else {
    JudgeFile(number, path, findings);
  }
  return std::string(findings.empty() ? "good (" : "faulty (") + path + ")";
}

void CheckCardType(int cardType, Lines& findings) {
  if (cardType != kCardUnknown) return;
  char value[Ini::kValueSize];
  if (!Field("Hardware", "Card Type", value, sizeof value)) {
    findings.push_back(std::string("[Hardware] Card Type: missing; the program knows ") + KnownIniNames());
    return;
  }
  findings.push_back(std::string("[Hardware] Card Type=") + value +
                     ": a card type the program does not know; it knows " + KnownIniNames());
}

void Print(const Lines& lines, const char* prefix) {
  for (const std::string& line : lines) ConsolePrintf("%s%s\n", prefix, line.c_str());
}

}  // namespace

int RunPackageCheck() {
  if (!Readable(kIniFileName)) {
    ConsolePrintf("%s: missing or unreadable\n", kIniFileName);
    ConsoleWrite("Package check: 1 finding.\n");
    return kExitFailure;
  }
  Lines general = UnknownIniNames(kIniFileName);
  const int cardType = ReadCardType();
  CheckCardType(cardType, general);
  Print(general, "");
  size_t count = general.size();
  for (uint8_t number : {kTargetMicro, kTargetDevice1, kTargetDevice5, kTargetFpga, kTargetEdid}) {
    Lines findings;
    const std::string verdict = CheckComponent(number, cardType, findings);
    const std::string prefix = std::string(ComponentKey(number)) + ": ";
    Print(findings, prefix.c_str());
    ConsolePrintf("%sverdict %s\n", prefix.c_str(), verdict.c_str());
    count += findings.size();
  }
  if (count == 0) {
    ConsoleWrite("Package check: no finding.\n");
    return kExitSuccess;
  }
  ConsolePrintf("Package check: %u finding%s.\n", static_cast<unsigned>(count), count == 1 ? "" : "s");
  return kExitFailure;
}
