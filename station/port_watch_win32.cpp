// The COM ports polled: SetupAPI's list is cheap enough to read every few hundred ms.
#include "station/port_watch.h"

namespace {

constexpr uint32_t kScanMs = 400;  // at least twice a second

class PollSource : public PortSource {
public:
  std::vector<PortListing> Present(uint32_t now) override {
    if (!scanned_ || now - last_ >= kScanMs) {
      ports_ = ListBridgePorts();
      last_ = now;
      scanned_ = true;
    }
    return ports_;
  }

private:
  bool scanned_ = false;
  uint32_t last_ = 0;
  std::vector<PortListing> ports_;
};

}  // namespace

std::unique_ptr<PortSource> MakeBridgePortSource() { return std::unique_ptr<PortSource>(new PollSource); }
