/*
 * Checks how a slots file is read and how a port is then matched to a slot. ParseSlots turns the
 * text into location and name pairs or gives an error, and SlotOf searches those pairs for a
 * listed port.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/slots_file.h"

namespace {

// Each slot ends in a space, which is why the expected strings below do too.
std::string Text(const std::vector<Slot>& slots) {
  std::string out;
  for (const Slot& s : slots) out += s.location + ">" + s.name + " ";
  return out;
}

}  // namespace

TEST(SlotsFile, IniOrCsvOrARefusalWithItsLine) {
  const struct {
    const char* name;
    const char* text;
    bool ok;
    const char* want;  // the slots, or the error
  } kCases[] = {
      {"ini", "; row A\r\n[Slots]\r\n1-1.1 = A1\r\n1-1.2=A2\r\n\r\n# done\r\n", true, "1-1.1>A1 1-1.2>A2 "},
      {"csv with a header", "location,slot\n1-1.1,A1\n1-1.2, A2\n", true, "1-1.1>A1 1-1.2>A2 "},
      {"a port name for a simulated card", "COM41=A1\n", true, "COM41>A1 "},
      {"windows location path", "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2) = B1\n", true,
       "PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2)>B1 "},
      {"no separator", "[Slots]\n1-1.1 A1\n", false, "line 2: neither LOCATION = NAME nor LOCATION,NAME"},
      {"no name", "1-1.1 =\n", false, "line 1: no slot name"},
      {"no location", " = A1\n", false, "line 1: no location"},
      {"location twice", "1-1.1=A1\n1-1.1=A2\n", false, "line 2: location 1-1.1 given twice"},
      {"name twice", "1-1.1=A1\n1-1.2=A1\n", false, "line 2: slot A1 given twice"},
      {"empty", "[Slots]\n", false, "no slot in it"},
  };
  for (const auto& c : kCases) {
    std::vector<Slot> slots;
    std::string error;
    EXPECT_EQ(c.ok, ParseSlots(c.text, slots, error)) << c.name;
    EXPECT_EQ(c.want, c.ok ? Text(slots) : error) << c.name;
  }
}

// A port at 1-1.3 gets A3 even when it is called COM5, which has an entry of its own. The name is
// tried when the location matches nothing, as for the simulated card, and a port matching neither
// gives a null pointer.
TEST(SlotsFile, APortIsFoundByItsLocationElseByItsName) {
  const std::vector<Slot> slots = {{"1-1.3", "A3"}, {"COM41", "S1"}, {"COM5", "X"}};
  const struct {
    PortListing port;
    const char* slot;
  } kCases[] = {
      {{"COM5", "10c4:ea60", "0001", "CP2102", "1-1.3"}, "A3"},  // the place wins over the name
      {{"COM9", "10c4:ea60", "0002", "CP2102", "1-1.3"}, "A3"},
      {{"COM41", "-", "-", "simulated card", "-"}, "S1"},
      {{"COM9", "10c4:ea60", "0003", "CP2102", "1-1.4"}, nullptr},
  };
  for (const auto& c : kCases) {
    const Slot* s = SlotOf(slots, c.port);
    EXPECT_EQ(c.slot ? c.slot : "(none)", s ? s->name : "(none)") << c.port.name << " " << c.port.location;
  }
}
