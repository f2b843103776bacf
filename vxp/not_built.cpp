// Placeholders until the VXP protocol lands.
#include "link/console.h"
#include "vxp/viper_pgm.h"

int ViperPgm::SendISP(uint16_t*, uint16_t*, uint32_t) {
  (void)link_;
  return 0;
}
int ViperPgm::SendMicro(const char*, int) { return 0; }
int ViperPgm::ReadMicroAnswer() { return 4; }
int ViperPgm::ReadISPAnswer(uint8_t*) { return 0; }
bool ViperPgm::ProgramDevice(uint16_t device, const char*) {
  ConsolePrintf("\nProgramming device %u is not available in this build.", device);
  return false;
}
int32_t ViperPgm::ProgramImage(const char*, int32_t) { return -1; }
int32_t ViperPgm::VerifyDevice(int32_t, const char*, int32_t*) {
  ConsoleWrite("\nVERIFY is not available in this build.\n");
  return -1;
}
bool ViperPgm::ShowStatus() {
  ConsoleWrite("\nSTATUS is not available in this build.\n");
  return false;
}
void SetISPChecksum(uint16_t*) {}
bool CheckISPChecksum(const uint16_t*) { return false; }
int EncodeISPFrame(uint8_t* out, const uint8_t*, int) {
  out[0] = '\0';
  return 0;
}
int DecodeISPFrame(uint8_t*, const uint8_t*, int) { return 0; }
void PrintISPWords(const uint16_t*) {}
