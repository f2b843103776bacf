// Watch mode's view of the ports: which CP210x ports (and simulated cards) are there
// now, and the plugs and unplugs that follow from it once a port has settled.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/port_discovery.h"

// The ports present now; a source may answer from its last scan while nothing changed.
class PortSource {
public:
  virtual ~PortSource() = default;
  virtual std::vector<PortListing> Present(uint32_t now) = 0;
};

// The machine's CP210x ports (platform file: the udev monitor on Linux, a poll of the
// COM ports on Windows) together with the simulated cards of the working directory.
std::unique_ptr<PortSource> MakeMachinePortSource();
// The simulated cards alone: port entries of the working directory, polled.
std::unique_ptr<PortSource> MakeSimulatedPortSource();
// `list` read again once `everyMs` have passed since its last reading.
std::unique_ptr<PortSource> MakePolledSource(std::vector<PortListing> (*list)(), uint32_t everyMs);
// Platform part: the CP210x ports alone.
std::unique_ptr<PortSource> MakeBridgePortSource();

// A port is plugged once it has been present without a break for the settle time: a
// contact that bounces starts nothing. Each appearance plugs once.
class PlugTracker {
public:
  struct Event {
    enum Kind { kPlugged, kUnplugged };
    Kind kind;
    PortListing port;
  };

  explicit PlugTracker(uint32_t settleMs) : settleMs_(settleMs) {}
  // The ports there at the start: plugged at once, or (`ignore`) left alone until
  // they vanish.
  std::vector<Event> Begin(const std::vector<PortListing>& present, bool ignore, uint32_t now);
  std::vector<Event> Update(const std::vector<PortListing>& present, uint32_t now);

private:
  enum class State { kSettling, kPlugged, kIgnored };
  struct Seen {
    State state;
    uint32_t since;
    PortListing port;
  };
  uint32_t settleMs_;
  std::map<std::string, Seen> seen_;
};
