// The COM ports polled: SetupAPI's list is cheap enough to read every few hundred ms.
#include "station/port_watch.h"

namespace {

constexpr uint32_t kScanMs = 400;  // at least twice a second

}  // namespace

std::unique_ptr<PortSource> MakeBridgePortSource() { return MakePolledSource(ListBridgePorts, kScanMs); }
