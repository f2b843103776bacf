// Every "--key=value" option of the simulator: its form, meaning and default, and the
// part of the card that reads its value. The parsers and "--help" both read this list.
#pragma once
#include <string>
#include <vector>

namespace cardsim {

enum class OptionPart { Process, Card, Wire, Power, Firmware, BootRom, Fpga, Edid, Gamma, Script, Vxp };

struct OptionEntry {
  const char* key;
  const char* value;  // the value's form; "" for a bare switch
  const char* meaning;
  const char* byDefault;  // what holds without the option
  const char* sample;     // a value the option accepts
  OptionPart part;
};

const std::vector<OptionEntry>& OptionTable();
// Null for a key not in the table.
const OptionEntry* FindOption(const std::string& key);
// The "--help" text: a usage line, then one line per option.
std::string OptionHelp();

}  // namespace cardsim
