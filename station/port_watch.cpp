#include "station/port_watch.h"

namespace {

constexpr uint32_t kSimulatedScanMs = 200;

class PolledSource : public PortSource {
public:
  PolledSource(std::vector<PortListing> (*list)(), uint32_t everyMs) : list_(list), everyMs_(everyMs) {}
  std::vector<PortListing> Present(uint32_t now) override {
    if (!scanned_ || now - last_ >= everyMs_) {
      ports_ = list_();
      last_ = now;
      scanned_ = true;
    }
    return ports_;
  }

private:
  std::vector<PortListing> (*list_)();
  uint32_t everyMs_;
  bool scanned_ = false;
  uint32_t last_ = 0;
  std::vector<PortListing> ports_;
};

class BothSources : public PortSource {
public:
  BothSources(std::unique_ptr<PortSource> a, std::unique_ptr<PortSource> b)
      : a_(std::move(a)), b_(std::move(b)) {}
  std::vector<PortListing> Present(uint32_t now) override {
    std::vector<PortListing> out = a_->Present(now);
    for (PortListing& p : b_->Present(now)) out.push_back(std::move(p));
    return out;
  }

private:
  std::unique_ptr<PortSource> a_, b_;
};

}  // namespace

std::unique_ptr<PortSource> MakePolledSource(std::vector<PortListing> (*list)(), uint32_t everyMs) {
  return std::unique_ptr<PortSource>(new PolledSource(list, everyMs));
}

std::unique_ptr<PortSource> MakeSimulatedPortSource() {
  return MakePolledSource(ListSimulatedPorts, kSimulatedScanMs);
}

std::unique_ptr<PortSource> MakeMachinePortSource() {
  return std::unique_ptr<PortSource>(new BothSources(MakeBridgePortSource(), MakeSimulatedPortSource()));
}

std::vector<PlugTracker::Event> PlugTracker::Begin(const std::vector<PortListing>& present, bool ignore,
                                                   uint32_t now) {
  std::vector<Event> events;
  for (const PortListing& p : present) {
    seen_[p.name] = {ignore ? State::kIgnored : State::kPlugged, now, p};
    if (!ignore) events.push_back({Event::kPlugged, p});
  }
  return events;
}

std::vector<PlugTracker::Event> PlugTracker::Update(const std::vector<PortListing>& present, uint32_t now) {
  std::vector<Event> events;
  for (auto it = seen_.begin(); it != seen_.end();) {
    bool there = false;
    for (const PortListing& p : present) there = there || p.name == it->first;
    if (there) {
      ++it;
      continue;
    }
    if (it->second.state == State::kPlugged) events.push_back({Event::kUnplugged, it->second.port});
    it = seen_.erase(it);
  }
  for (const PortListing& p : present) {
    auto it = seen_.find(p.name);
    if (it == seen_.end()) {
      seen_[p.name] = {State::kSettling, now, p};
      continue;
    }
    Seen& s = it->second;
    if (s.state == State::kSettling && now - s.since >= settleMs_) {
      s.state = State::kPlugged;
      s.port = p;
      events.push_back({Event::kPlugged, p});
    }
  }
  return events;
}
