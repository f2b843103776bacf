// Placeholder until the entry lands.
#include "app/entry.h"

#include "link/console.h"

int RunEntry(Program&, int, const char* const*) {
  ConsoleWrite("\nThe updater is not available in this build.\n");
  return kExitFailure;
}
