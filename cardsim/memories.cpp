/*
 * Saves the card's memories as text, one "key value" line each, and reads them back; it also
 * parses the power and port-loss options. Saving goes from SaveMemories through MemoriesText to a
 * file, loading from LoadMemories through ParseMemoriesText, and the small From... helpers each
 * check one kind of value. The two directions share their keys only as literals, so a key added to
 * one must be added to the other. Functions here report failure by returning false, and the
 * caller's memories change only after a whole text has parsed.
 */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cardsim/option_values.h"
#include "cardsim/power.h"
#include "cardsim/report.h"

namespace cardsim {

namespace {

// Compared as a whole line, so a text with another first line, or with a CR before its line feed,
// is refused before an entry is read.
constexpr const char* kHeader = "cardsim-memories 1";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make a byte, high half first: "3f" gives 3 * 16 + 15 = 63. An empty text is an empty
// memory, not an error. On a bad digit `out` keeps the bytes read so far, which is harmless to
// ParseMemoriesText because it parses into a scratch copy.
bool FromHex(const std::string& text, std::vector<uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return HexText(bytes.data(), bytes.size()); }

std::string Words(const std::vector<uint16_t>& words) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(words[i]);
  }
  return out;
}

bool FromWords(const std::string& text, std::vector<uint16_t>& out) {
  out.clear();
  if (text.empty()) return true;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    uint64_t n = 0;
    // The range check must come before the cast, which would turn 65536 into 0.
    if (!OptionDigits(item, n, 5) || n > 0xFFFF) return false;
    out.push_back(static_cast<uint16_t>(n));
  }
  return true;
}

bool FromFlag(const std::string& text, bool& out) {
  if (text != "0" && text != "1") return false;
  out = text == "1";
  return true;
}

bool FromKind(const std::string& text, FirmwareKind& kind) {
  // A kind left out of this list could still be written by MemoriesText, but its file would then
  // fail to load.
  for (FirmwareKind k : {FirmwareKind::Current, FirmwareKind::Old, FirmwareKind::SilentAfterProbe,
                         FirmwareKind::IgnoresBootLine}) {
    if (text == FirmwareKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

bool ToMicros(const std::string& value, Micros& out) {
  uint64_t ms = 0;
  if (!OptionDigits(value, ms, 12)) return false;
  out = Ms(ms);
  return true;
}

}  // namespace

// An empty memory still gets its line, as in "edid " with nothing after the space, and the parser
// reads that back as empty. Gamma values 0 and 256 become "gamma 0,256".
std::string MemoriesText(const CardMemories& m) {
  std::string out = std::string(kHeader) + "\n";
  auto line = [&out](const char* key, const std::string& value) {
    out += std::string(key) + " " + value + "\n";
  };
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  line("micro-programmed", flag(m.microProgrammed));
  line("firmware-kind", FirmwareKindName(m.firmwareKind));
  line("micro-flash", Hex(m.microFlash));
  line("vxp-loaded", flag(m.vxpLoaded));
  line("vxp-incomplete1", flag(m.vxpIncomplete1));
  line("vxp-flash1", Hex(m.vxpFlash1));
  line("vxp-incomplete5", flag(m.vxpIncomplete5));
  line("vxp-flash5", Hex(m.vxpFlash5));
  line("fpga-complete", flag(m.fpgaComplete));
  line("fpga-incomplete", flag(m.fpgaIncomplete));
  line("fpga-bitstream", Hex(m.fpgaBitstream));
  line("edid-incomplete", flag(m.edidIncomplete));
  line("edid", Hex(m.edid));
  line("gamma", Words(m.gamma));
  return out;
}

bool ParseMemoriesText(const std::string& text, CardMemories& m, std::string& error) {
  std::stringstream in(text);
  std::string header;
  if (!std::getline(in, header) || header != kHeader) {
    error = "not a cardsim memories file";
    return false;
  }
  // Entries collect here first, so a bad line leaves `m` as it was. An absent entry keeps the
  // default of CardMemories, and of a repeated one the last counts.
  CardMemories r;
  std::string line;
  int number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    const size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    bool ok = false;
    if (key == "micro-programmed") ok = FromFlag(value, r.microProgrammed);
    else if (key == "firmware-kind") ok = FromKind(value, r.firmwareKind);
    else if (key == "micro-flash") ok = FromHex(value, r.microFlash);
    else if (key == "vxp-loaded") ok = FromFlag(value, r.vxpLoaded);
    else if (key == "vxp-incomplete1") ok = FromFlag(value, r.vxpIncomplete1);
    else if (key == "vxp-flash1") ok = FromHex(value, r.vxpFlash1);
    else if (key == "vxp-incomplete5") ok = FromFlag(value, r.vxpIncomplete5);
    else if (key == "vxp-flash5") ok = FromHex(value, r.vxpFlash5);
    else if (key == "fpga-complete") ok = FromFlag(value, r.fpgaComplete);
    else if (key == "fpga-incomplete") ok = FromFlag(value, r.fpgaIncomplete);
    else if (key == "fpga-bitstream") ok = FromHex(value, r.fpgaBitstream);
    else if (key == "edid-incomplete") ok = FromFlag(value, r.edidIncomplete);
    else if (key == "edid") ok = FromHex(value, r.edid);
    else if (key == "gamma") ok = FromWords(value, r.gamma);
    if (!ok) {
      error = "line " + std::to_string(number) + ": bad or unknown entry " + key;
      return false;
    }
  }
  m = r;
  return true;
}

bool LoadMemories(const std::string& path, CardMemories& memories, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot read " + path;
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return ParseMemoriesText(text, memories, error);
}

// The result matters at a power cut as well as at exit: main remembers a failed save and ends with
// status 1. The temporary file sits beside the target because a rename cannot cross file systems.
bool SaveMemories(const std::string& path, const CardMemories& memories) {
  // Written aside and renamed, so a reader never sees half a file.
  const std::string tmp = path + ".tmp";
  const std::string text = MemoriesText(memories);
  {
    // The stream has its own block so that it is closed before the rename.
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f) return false;
  }
  std::remove(path.c_str());
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// False stands for an unknown key and for a bad value alike. Byte positions count from 1, so 0 is
// refused, while the times may be 0.
bool ParsePowerOption(const std::string& key, const std::string& value, PowerConfig& c) {
  if (key == "power-cut-at-host-byte") return OptionDigits(value, c.cutAtHostByte, 15) && c.cutAtHostByte > 0;
  if (key == "power-cut-at-card-byte") return OptionDigits(value, c.cutAtCardByte, 15) && c.cutAtCardByte > 0;
  if (key == "power-cut-at-ms") return ToMicros(value, c.cutAt);
  if (key == "power-off-ms") return ToMicros(value, c.offFor);
  if (key == "port-loss-at-host-byte")
    return OptionDigits(value, c.lossAtHostByte, 15) && c.lossAtHostByte > 0;
  if (key == "port-loss-at-card-byte")
    return OptionDigits(value, c.lossAtCardByte, 15) && c.lossAtCardByte > 0;
  if (key == "port-loss-at-ms") return ToMicros(value, c.lossAt);
  return false;
}

}  // namespace cardsim
