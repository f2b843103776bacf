#include "station/station_version.h"

#ifndef UPDATER_VERSION_TEXT
#define UPDATER_VERSION_TEXT "1.20"
#endif

std::string StationVersionText() {
#if defined(_WIN32)
  const char* platform = "Windows";
#else
  const char* platform = "Linux";
#endif
  return std::string("updater-station ") + UPDATER_VERSION_TEXT + " (" + platform + ")";
}
