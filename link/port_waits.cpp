#include "link/port_waits.h"

#include "link/lserie.h"

bool WriteFailed(int32_t result) { return result == 0 || result == -1; }

bool DrainUntilQuiet(LSerie& link, uint8_t* buffer, uint32_t size, const Deadline& deadline) {
  while (link.Read(size, buffer, 0) > 0) {
    if (deadline.Passed()) return false;
  }
  return true;
}

char AwaitOneOf(LSerie& link, const char* wanted, const Deadline& deadline) {
  for (;;) {
    uint8_t b = 0;
    if (link.Read(1, &b, 0) == 1 && b != 0) {
      for (const char* w = wanted; *w != '\0'; ++w) {
        if (b == static_cast<uint8_t>(*w)) return *w;
      }
    }
    if (deadline.Passed()) return 0;
  }
}
