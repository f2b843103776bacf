// Placeholders until each protocol lands: each says it is not available and fails.
#include "link/console.h"
#include "micro/micro_pgm.h"

void MicroPgm::ReadBlockRecord(FILE*, uint8_t*) {}
void MicroPgm::ReadImageRecord(FILE*, uint8_t*, uint32_t*) {}
int32_t MicroPgm::ProgramBootMode(const char*, bool* written) {
  if (written) *written = false;
  ConsoleWrite("\nBoot-mode programming is not available in this build.");
  return 1;
}
bool MicroPgm::SendBootHandOver() { return false; }
bool MicroPgm::UpdateMicro(const char*) {
  ConsoleWrite("\nThe Micro update is not available in this build.");
  return false;
}
