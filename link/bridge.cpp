#include "link/bridge.h"

#include "link/lserie.h"

namespace {
constexpr int kNoPort = 1;
}

int BridgeWriteLatch(LSerie& port, uint8_t mask, uint8_t latch) {
  PortBackend* backend = port.Backend();
  return backend ? backend->BridgeWriteLatch(mask, latch) : kNoPort;
}

int BridgePartNumber(LSerie& port, uint8_t* partNumber) {
  PortBackend* backend = port.Backend();
  if (!backend || !partNumber) return kNoPort;
  return backend->BridgePartNumber(partNumber);
}
