/*
 * Judges the packaged udev rules file by applying it to made-up devices. ParseRule splits each
 * line into keys, Apply checks the match keys of a rule against a device's properties and collects
 * the assignments of the rules that fit, and the test compares the collected result with the
 * expected group and mode. Glob and Matches carry out the value patterns and have a table of their
 * own, so a wrong verdict on the rules can be told from a wrong pattern reader.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

// The rule gives the serial group the USB devices of the bridges, so the vendor
// requests need no root. The file is read the way udev reads it (match keys with
// "==", "!=" and shell patterns, assignments with "="), and judged on what it does
// to the devices a machine shows, not on how it is spelt.
namespace {

// For ENV{DEVTYPE}=="usb_device" the name is ENV{DEVTYPE}, the operator is == and the value is
// usb_device without its quotes.
struct Key {
  std::string name, op, value;
};

// One rule line as "KEY{attr}<op>"value"" items separated by commas.
std::vector<Key> ParseRule(const std::string& line) {
  std::vector<Key> keys;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    if (i >= line.size()) break;
    size_t opAt = line.find_first_of("=!+:", i);
    // An item without an operator or without both quotes empties the whole result, which the
    // caller treats as a malformed line.
    if (opAt == std::string::npos) return {};
    Key k;
    k.name = line.substr(i, opAt - i);
    size_t quote = line.find('"', opAt);
    if (quote == std::string::npos) return {};
    // The operator is whatever stands between the name and the opening quote, so one-character and
    // two-character operators need no separate cases.
    k.op = line.substr(opAt, quote - opAt);
    const size_t end = line.find('"', quote + 1);
    if (end == std::string::npos) return {};
    k.value = line.substr(quote + 1, end - quote - 1);
    keys.push_back(k);
    i = end + 1;
  }
  return keys;
}

// udev's patterns: "*", "?", "[...]" and alternatives separated by "|".
bool Glob(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      // The star tries every tail of the value, the empty one included, so "*" matches "". For
      // "ea*" on "ea71" the tails "71" and "1" fail and the empty tail fits.
      for (const char* t = s;; ++t) {
        if (Glob(p + 1, t)) return true;
        if (!*t) return false;
      }
    }
    if (!*s) return false;
    if (*p == '[') {
      const char* q = p + 1;
      bool hit = false;
      for (; *q && *q != ']'; ++q) {
        // In "[6-8]" the range test sees 6, - and 8 at once, then skips to the 8. A dash right
        // before the closing bracket counts as a plain character.
        if (q[1] == '-' && q[2] && q[2] != ']') {
          hit = hit || (*s >= q[0] && *s <= q[2]);
          q += 2;
        } else {
          hit = hit || *s == *q;
        }
      }
      // A bracket that is never closed matches nothing.
      if (!hit || !*q) return false;
      p = q;
    } else if (*p != '?' && *p != *s) {
      return false;
    }
  }
  return *s == '\0';
}

bool Matches(const std::string& pattern, const std::string& value) {
  size_t from = 0;
  for (;;) {
    const size_t bar = pattern.find('|', from);
    // For the last alternative `bar` is npos; the length is then larger than what is left, and
    // substr stops at the end.
    if (Glob(pattern.substr(from, bar - from).c_str(), value.c_str())) return true;
    if (bar == std::string::npos) return false;
    from = bar + 1;
  }
}

using Device = std::map<std::string, std::string>;
using Result = std::map<std::string, std::string>;

// The assignments every rule of the file makes to `device`.
Result Apply(const std::vector<std::vector<Key>>& rules, const Device& device) {
  Result result;
  for (const auto& rule : rules) {
    bool all = true;
    for (const Key& k : rule) {
      if (k.op != "==" && k.op != "!=") continue;
      const auto it = device.find(k.name);
      const bool hit = it != device.end() && Matches(k.value, it->second);
      // A property the device lacks is no hit, so "==" fails on it and "!=" holds.
      if ((k.op == "==") != hit) all = false;
    }
    if (!all) continue;
    for (const Key& k : rule) {
      // A later assignment to the same name replaces the earlier one.
      if (k.op == "=" || k.op == ":=" || k.op == "+=") result[k.name] = k.value;
    }
  }
  return result;
}

Device UsbDevice(const char* vendor, const char* product, const char* type = "usb_device") {
  return {
      {"SUBSYSTEM", "usb"}, {"ENV{DEVTYPE}", type}, {"ATTR{idVendor}", vendor}, {"ATTR{idProduct}", product}};
}

}  // namespace

TEST(UdevRule, GivesDialoutTheCp210xUsbDevicesOnly) {
  std::ifstream in(UPDATER_SOURCE_DIR "/packaging/udev/60-cp210x-updater.rules");
  ASSERT_TRUE(in.is_open());
  std::vector<std::vector<Key>> rules;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    rules.push_back(ParseRule(line));
    ASSERT_FALSE(rules.back().empty()) << line;
  }
  // The whole map is compared, so an extra assignment fails the test just as a missing one does.
  const Result access{{"GROUP", "dialout"}, {"MODE", "0660"}};
  struct Case {
    const char* name;
    Device device;
    Result expected;
  } cases[] = {
      {"10c4:ea60", UsbDevice("10c4", "ea60"), access},
      {"10c4:ea70", UsbDevice("10c4", "ea70"), access},
      {"10c4:ea71", UsbDevice("10c4", "ea71"), access},
      {"10c4:ea80", UsbDevice("10c4", "ea80"), access},
      {"the bridge's interface", UsbDevice("10c4", "ea60", "usb_interface"), {}},
      {"10c4:8a2a", UsbDevice("10c4", "8a2a"), {}},
      {"0403:ea60", UsbDevice("0403", "ea60"), {}},
      {"its tty", {{"SUBSYSTEM", "tty"}, {"ATTR{idVendor}", "10c4"}, {"ATTR{idProduct}", "ea60"}}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Apply(rules, c.device)) << c.name;
}

TEST(UdevRule, PatternsAsUdevReadsThem) {
  struct Case {
    const char* pattern;
    const char* value;
    bool match;
  } cases[] = {
      {"ea60", "ea60", true},    {"ea60", "ea6", false},      {"ea6?", "ea61", true},
      {"ea[67]0", "ea70", true}, {"ea[67]0", "ea80", false},  {"ea[6-8]0", "ea80", true},
      {"ea*", "ea71", true},     {"ea60|ea70", "ea70", true}, {"ea60|ea70", "ea71", false},
      {"*", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.match, Matches(c.pattern, c.value)) << c.pattern << " " << c.value;
}
