#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/port_watch.h"

namespace {

std::vector<PortListing> Ports(std::vector<std::string> names) {
  std::vector<PortListing> out;
  for (const std::string& n : names) out.push_back({n, "-", "-", "", "-"});
  return out;
}

// The events at one tick, as "+COM1 -COM2".
std::string Text(const std::vector<PlugTracker::Event>& events) {
  std::string out;
  for (const auto& e : events)
    out += (out.empty() ? "" : " ") + std::string(e.kind == PlugTracker::Event::kPlugged ? "+" : "-") +
           e.port.name;
  return out;
}

}  // namespace

TEST(PlugTracker, PlugsOnceSettledAndUnplugsWhatItPlugged) {
  const struct Step {
    uint32_t tick;
    std::vector<std::string> present;
    const char* events;
  } kSteps[] = {
      {0, {}, ""},
      {100, {"COM1"}, ""},
      {1099, {"COM1"}, ""},
      {1100, {"COM1"}, "+COM1"},  // present for the settle time without a break
      {5000, {"COM1"}, ""},       // plugged once per appearance however long it stays
      {5100, {"COM1", "COM2"}, ""},
      {5500, {"COM1"}, ""},  // COM2 bounced: gone within the second, no event
      {6000, {"COM1", "COM2"}, ""},
      {6999, {"COM1", "COM2"}, ""},
      {7000, {"COM2"}, "-COM1 +COM2"},  // its settling began again at 6000
      {7100, {}, "-COM2"},
      {7200, {"COM1"}, ""},
      {8200, {"COM1"}, "+COM1"},  // the same port again is a new plug
  };
  PlugTracker t(1000);
  EXPECT_EQ("", Text(t.Begin({}, false, 0)));
  for (const Step& s : kSteps) EXPECT_EQ(s.events, Text(t.Update(Ports(s.present), s.tick))) << s.tick;
}

TEST(PlugTracker, PortsThereAtTheStartArePluggedOrIgnoredUntilTheyGo) {
  PlugTracker taken(1000);
  EXPECT_EQ("+COM1 +COM2", Text(taken.Begin(Ports({"COM1", "COM2"}), false, 50)));
  EXPECT_EQ("-COM2", Text(taken.Update(Ports({"COM1"}), 60)));

  PlugTracker ignoring(1000);
  EXPECT_EQ("", Text(ignoring.Begin(Ports({"COM1", "COM2"}), true, 50)));
  EXPECT_EQ("", Text(ignoring.Update(Ports({"COM1", "COM2"}), 5000)));
  EXPECT_EQ("", Text(ignoring.Update(Ports({"COM1"}), 5100)));  // never plugged: no unplug
  EXPECT_EQ("", Text(ignoring.Update(Ports({"COM1", "COM2"}), 5200)));
  EXPECT_EQ("+COM2", Text(ignoring.Update(Ports({"COM1", "COM2"}), 6200)));
}
