// The CP210x bridge's two calls, made on the handle of the open port.
// 0 means done; anything else is a failure (also when no port is open).
#pragma once
#include <cstdint>

class LSerie;

int BridgeWriteLatch(LSerie& port, uint8_t mask, uint8_t latch);
int BridgePartNumber(LSerie& port, uint8_t* partNumber);
