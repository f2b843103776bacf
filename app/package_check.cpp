#include "app/package_check.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/program.h"
#include "config/card_models.h"
#include "config/ini.h"
#include "config/ini_names.h"
#include "config/updater_ini.h"
#include "config/versioning.h"
#include "core/console.h"
#include "core/files.h"
#include "core/text_parse.h"
#include "fpga_edid/edid_pgm.h"
#include "fpga_edid/fpga_pgm.h"
#include "micro/micro_pgm.h"
#include "vxp/vxp_image.h"

namespace {

using Lines = std::vector<std::string>;

// A programmer's refusal on one line: its line breaks become blanks.
std::string OneLine(const std::string& text) {
  std::string out;
  bool gap = false;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    out.push_back(c);
  }
  return out;
}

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

bool VersionUsable(const char* key) {
  char value[Ini::kValueSize];
  Versioning version;
  return Field("Device Version", key, value, sizeof value) && version.Parse(value);
}

// The version reader skips any character that is no digit or dot: "1.2O" reads as 1.2,
// which may pass a card that holds 1.10 as up to date.
void JudgeVersionText(const char* key, Lines& findings) {
  char value[Ini::kValueSize];
  if (!Field("Device Version", key, value, sizeof value) || value[0] == '\0') return;
  std::string text = value;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.find_first_not_of("0123456789.") == std::string::npos) return;
  Versioning version;
  if (!version.Parse(value)) return;  // told as no version below
  std::string read = std::to_string(version.first) + "." + std::to_string(version.second);
  if (version.third != 0) read += "." + std::to_string(version.third);
  findings.push_back(std::string("[Device Version] ") + key + "=" + text +
                     ": not only digits and dots, read as " + read);
}

void JudgeMicro(const char* path, Lines& findings) {
  const std::string image = JudgeMicroImage(path);
  // The kernels are named one by one below.
  if (!image.empty() && image != kKernelsMissingText) findings.push_back(OneLine(image));
  for (const char* kernel : kBootKernelNames) {
    if (!Readable(kernel)) findings.push_back(std::string(kernel) + ": missing or unreadable");
  }
}

void JudgeDevice(uint16_t device, const char* path, Lines& findings) {
  const std::string image = JudgeVxpImage(device, path);
  if (!image.empty()) findings.push_back(OneLine(image));
  const std::string driver = JudgeIspDriver(device);
  if (!driver.empty()) findings.push_back(OneLine(driver));
}

void JudgeFile(uint8_t number, const char* path, Lines& findings) {
  switch (number) {
    case kTargetMicro: JudgeMicro(path, findings); break;
    case kTargetDevice1: JudgeDevice(1, path, findings); break;
    case kTargetDevice5: JudgeDevice(5, path, findings); break;
    case kTargetFpga: findings.push_back(OneLine(JudgeBitstream(path))); break;
    case kTargetEdid: findings.push_back(OneLine(JudgeEdid(path))); break;
    default: break;
  }
  if (!findings.empty() && findings.back().empty()) findings.pop_back();
}

// The component's findings and verdict; `cardType` as ReadCardType gives it.
std::string CheckComponent(uint8_t number, int cardType, Lines& findings) {
  const char* key = ComponentKey(number);
  const uint16_t force = Force(key, findings);
  if (number != kTargetEdid) JudgeVersionText(key, findings);
  if (number == kTargetEdid) {
    // The EDID has no version: it is written only when forced, and only for its card type.
    if (!CardTakesEdid(cardType)) return "not written for this card type";
    if (force == 0) return "not written (Force Update is 0)";
  } else if (force == 0 && !VersionUsable(key)) {
    findings.push_back(std::string("[Device Version] ") + key +
                       ": missing or no version, and Force Update is 0: the update would not check it");
    return "faulty (not checked)";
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
