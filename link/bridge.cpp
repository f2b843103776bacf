#include "link/bridge.h"

#include "link/lserie.h"

namespace {
constexpr int kNoPort = 1;
}

int BridgeWriteLatch(LSerie& port, uint8_t mask, uint8_t latch) {
  PortBackend* backend = port.Backend();
  if (!backend || port.Stopped()) return kNoPort;
  return backend->BridgeWriteLatch(mask, latch);
}

int BridgePartNumber(LSerie& port, uint8_t* partNumber) {
  PortBackend* backend = port.Backend();
  if (!backend || !partNumber || port.Stopped()) return kNoPort;
  return backend->BridgePartNumber(partNumber);
}
