#include "vxp/vxp_devices.h"

namespace {

const VxpDevice kVxpDevices[] = {
    {0, VxpWrite::Driver, 0, nullptr},
    {1, VxpWrite::OnePass, 15000, "SFDriver.bin"},
    {2, VxpWrite::OnePass, 15000, nullptr},
    {3, VxpWrite::OnePass, 15000, nullptr},
    {4, VxpWrite::OnePass, 15000, nullptr},
    {5, VxpWrite::HeaderLast, 20000, "FDriver.bin"},
    {7, VxpWrite::HeaderLast, 20000, "FDriver.bin"},
};

}  // namespace

const VxpDevice* FindVxpDevice(int32_t number) {
  for (const VxpDevice& d : kVxpDevices) {
    if (d.number == number) return &d;
  }
  return nullptr;
}

bool HoldsFlashImage(int32_t number) {
  const VxpDevice* d = FindVxpDevice(number);
  return d && d->write != VxpWrite::Driver;
}

bool HasHeader(int32_t number) {
  const VxpDevice* d = FindVxpDevice(number);
  return d && d->write == VxpWrite::HeaderLast;
}
