#include "link/bridge.h"

#include "core/console.h"
#include "core/delay.h"
#include "link/lserie.h"

namespace {
constexpr int kNoPort = 1;
}

int BridgeWriteLatch(LSerie& port, uint8_t mask, uint8_t latch) {
  PortBackend* backend = port.Backend();
  if (!backend || port.Stopped()) return kNoPort;
  return backend->BridgeWriteLatch(mask, latch);
}

bool DriveLines(LSerie& port, const LineStep* steps, size_t count, const char* failure) {
  bool done = true;
  for (size_t i = 0; i < count; ++i) {
    if (BridgeWriteLatch(port, steps[i].mask, steps[i].latch) != 0) {
      done = false;
      if (failure) ConsoleWrite(failure);
    }
    if (steps[i].waitMs > 0) Delay(steps[i].waitMs);
  }
  return done;
}

int BridgePartNumber(LSerie& port, uint8_t* partNumber) {
  PortBackend* backend = port.Backend();
  if (!backend || !partNumber || port.Stopped()) return kNoPort;
  return backend->BridgePartNumber(partNumber);
}
