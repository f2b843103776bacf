// The INI reader on any file content, and RemoveBlanks on any text.
#include <cstring>
#include <string>
#include <vector>

#include "config/ini.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::NullConsole console;
  ConsoleSink* previous = SetConsoleSink(&console);
  const std::string path = fuzz::ScratchFile(".ini", data, size);
  Ini ini;
  ini.SetFileName(path.c_str());
  char value[Ini::kValueSize];
  const char* const lookups[][2] = {{"Setup", "comport"},
                                    {"Hardware", "Card Type"},
                                    {"Device Version", "device1"},
                                    {"Force Update", "EDID"},
                                    {"Device Firmware", "Micro"}};
  for (const auto& l : lookups) {
    if (ini.GetField(l[0], l[1], value, sizeof value)) {
      if (std::strlen(value) >= sizeof value) __builtin_trap();
    }
    char small[8];
    if (ini.GetField(l[0], l[1], small, sizeof small) && std::strlen(small) >= sizeof small) __builtin_trap();
  }
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<char> out(text.size() + 1);
  RemoveBlanks(text.c_str(), out.data());
  SetConsoleSink(previous);
  return 0;
}
