// Placeholder until the Updater.ini lookups land.
#include "config/updater_ini.h"

const char* ComponentKey(uint8_t) { return nullptr; }
int ReadCardType() { return 99; }
bool FindFirmwareFile(uint8_t, char* path) {
  if (path) path[0] = '\0';
  return false;
}
