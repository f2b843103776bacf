#include "station/station_version.h"

#include "updater_version.h"

std::string StationVersionText() {
#if defined(_WIN32)
  const char* platform = "Windows";
#else
  const char* platform = "Linux";
#endif
  return std::string("updater-station ") + UPDATER_VERSION_TEXT + " (" + platform + ")";
}
