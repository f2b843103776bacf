// --slots FILE: the fixture's slots, each a USB location (or a port name) and the
// name an operator reads. Lines "LOCATION = NAME" (INI, sections and ; or # comments
// allowed) or "LOCATION,NAME" (CSV, a "location,slot" header allowed).
#pragma once
#include <string>
#include <vector>

#include "link/port_discovery.h"

struct Slot {
  std::string location;
  std::string name;
};

// False with `error` ("line 3: no slot name") when the text is not a slots file.
bool ParseSlots(const std::string& text, std::vector<Slot>& slots, std::string& error);
bool ReadSlotsFile(const std::string& path, std::vector<Slot>& slots, std::string& error);

// The slot of a port: its USB location, else its name, in the list; null when none.
const Slot* SlotOf(const std::vector<Slot>& slots, const PortListing& port);
