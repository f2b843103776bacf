#include "core/program_name.h"

#include <cstdio>
#include <cstring>

#include "updater_version.h"

namespace {

#if defined(_WIN32)
constexpr const char kProgramName[] = "Updater";
constexpr const char kPlatform[] = "Windows";
#else
constexpr const char kProgramName[] = "updater";
constexpr const char kPlatform[] = "Linux";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char kArch[] = "x86_64";
#elif defined(__aarch64__)
constexpr const char kArch[] = "aarch64";
#elif defined(__i386__)
constexpr const char kArch[] = "i386";
#else
constexpr const char kArch[] = "unknown";
#endif

// __DATE__ is "Mmm dd yyyy"; shown as yyyy-mm-dd.
std::string BuildDate() {
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const char* date = __DATE__;
  const char* at = std::strstr(kMonths, std::string(date, 3).c_str());
  const int month = at ? static_cast<int>(at - kMonths) / 3 + 1 : 0;
  int day = 0;
  int year = 0;
  std::sscanf(date + 4, "%d %d", &day, &year);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}
}  // namespace

const char* ProgramName() { return kProgramName; }

std::string VersionText() {
  return std::string(kProgramName) + " " UPDATER_VERSION_TEXT " (" + kPlatform + " " + kArch + ", built " +
         BuildDate() + ")";
}
