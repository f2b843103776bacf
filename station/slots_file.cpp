#include "station/slots_file.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool ParseSlots(const std::string& text, std::vector<Slot>& slots, std::string& error) {
  slots.clear();
  std::istringstream in(text);
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = Trim(raw);
    const std::string at = "line " + std::to_string(number) + ": ";
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
    size_t sep = line.find('=');
    if (sep == std::string::npos) sep = line.find(',');
    if (sep == std::string::npos) {
      error = at + "neither LOCATION = NAME nor LOCATION,NAME";
      return false;
    }
    Slot s{Trim(line.substr(0, sep)), Trim(line.substr(sep + 1))};
    if (slots.empty() && Lower(s.location) == "location") continue;
    if (s.location.empty() || s.name.empty()) {
      error = at + (s.location.empty() ? "no location" : "no slot name");
      return false;
    }
    for (const Slot& o : slots) {
      if (o.location == s.location) {
        error = at + "location " + s.location + " given twice";
        return false;
      }
      if (o.name == s.name) {
        error = at + "slot " + s.name + " given twice";
        return false;
      }
    }
    slots.push_back(s);
  }
  if (slots.empty()) {
    error = "no slot in it";
    return false;
  }
  return true;
}

bool ReadSlotsFile(const std::string& path, std::vector<Slot>& slots, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read it";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseSlots(text.str(), slots, error);
}

const Slot* SlotOf(const std::vector<Slot>& slots, const PortListing& port) {
  for (const Slot& s : slots)
    if (!port.location.empty() && port.location != "-" && s.location == port.location) return &s;
  for (const Slot& s : slots)
    if (s.location == port.name) return &s;
  return nullptr;
}
