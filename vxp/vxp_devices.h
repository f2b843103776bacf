// The VXP devices the program writes, and how each is written. Protocol code asks
// this table instead of testing device numbers.
#pragma once
#include <cstdint>

enum class VxpWrite {
  Driver,      // the ISP driver itself, into the VXP's memory
  OnePass,     // the flash image in one pass
  HeaderLast,  // the data behind a 256-byte header first, then the header
};

struct VxpDevice {
  int32_t number;  // as Updater.ini and the ISP messages number it
  VxpWrite write;
  uint32_t eraseWaitMs;  // the wait after the ISP mode that erases the flash
  const char* driver;    // the ISP driver programmed before it, or null
};

// The device of `number`, or null for a number the program does not write.
const VxpDevice* FindVxpDevice(int32_t number);
// The device holds a flash image (programmed, verified); false for the driver itself.
bool HoldsFlashImage(int32_t number);
// The device's image starts with a 256-byte header written last.
bool HasHeader(int32_t number);
