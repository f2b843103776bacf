// Placeholders until each protocol lands: each says it is not available and fails.
#include "link/console.h"
#include "micro/micro_pgm.h"

int MicroPgm::SendCommand(const char*, int32_t, char* answer) {
  if (answer) answer[0] = '\0';
  return 0;
}
int MicroPgm::ReadAnswer(char* answer) {
  if (answer) answer[0] = '\0';
  return 2;
}
int MicroPgm::IdentifyCard(int32_t* cardVersion, char* firmwareVersion) {
  if (cardVersion) *cardVersion = 69;
  if (firmwareVersion) firmwareVersion[0] = 'E', firmwareVersion[1] = '\0';
  ConsoleWrite("\nCard identification is not available in this build.");
  return 20;
}
bool MicroPgm::QueryVersions(char*, char*, char*) { return false; }
bool MicroPgm::QueryFpgaVersion(char*) { return false; }
bool MicroPgm::UploadGamma(const char*) {
  ConsoleWrite("\nGAMMA is not available in this build.\n");
  return false;
}
bool MicroPgm::RunRemoteScript(const char*) {
  ConsoleWrite("\nREMOTE is not available in this build.\n");
  return false;
}
