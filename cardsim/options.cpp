/*
 * Applies one key and its value to the card's configuration. ParseCardOption looks the key up in
 * the option table, and the part named there decides which parser gets the pair. The wire and
 * firmware parsers are here, built on small converters that store a result only once the whole
 * text has passed. A false result covers both an unknown key and a refused value, without telling
 * them apart.
 */
#include <cstdlib>

#include "cardsim/card.h"
#include "cardsim/option_table.h"

namespace cardsim {

namespace {

bool ToU64(const std::string& text, uint64_t& out) {
  // Nineteen digits at most: 9999999999999999999 still fits in 64 bits, so the loop needs no
  // overflow test, while twenty digits could wrap. Leading zeros count towards the limit.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10u + static_cast<uint64_t>(c - '0');
  }
  out = v;
  return true;
}

bool ToRate(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so the "x" of "0.5x" is found at `end`;
  // text that is no number fails the same way. The range is tested as a negation so that NaN, for
  // which both comparisons are false, is refused too.
  if (*end != '\0' || !(v >= 0 && v <= 1)) return false;
  out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "\r", "\n", "\t", "\\" and "\xHH" in option values.
bool Unescape(const std::string& text, std::string& out) {
  // Collected in a local string so that a bad escape leaves `out` untouched.
  std::string r;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      r += text[i];
      continue;
    }
    // A backslash at the very end has nothing to escape.
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case 'r': r += '\r'; break;
      case 'n': r += '\n'; break;
      case 't': r += '\t'; break;
      case '\\': r += '\\'; break;
      case 'x': {
        // Both digits must be there: in "\x4" the "x" is at 1 and the size is 3, so i + 2 reaches
        // the end and the text is refused.
        if (i + 2 >= text.size()) return false;
        const int hi = HexDigit(text[i + 1]);
        const int lo = HexDigit(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        r += static_cast<char>(hi * 16 + lo);
        // Together with the loop's own step this passes both digits; "\x41" has added 4 * 16 + 1 =
        // 65, an "A".
        i += 2;
        break;
      }
      default: return false;
    }
  }
  out = r;
  return true;
}

// Splits the key into a fault name and a direction: "drop-rate-to-card" with the suffix "-to-card"
// leaves "drop-rate". The key must be longer than the suffix, which also keeps the subtraction in
// the comparison from going below zero.
bool ParseDirection(const std::string& key, const std::string& value, const std::string& suffix,
                    DirectionFaults& f) {
  if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
    return false;
  const std::string what = key.substr(0, key.size() - suffix.size());
  if (what == "drop") return ToU64(value, f.dropAt);
  if (what == "corrupt") return ToU64(value, f.corruptAt);
  if (what == "duplicate") return ToU64(value, f.duplicateAt);
  if (what == "drop-rate") return ToRate(value, f.dropRate);
  if (what == "corrupt-rate") return ToRate(value, f.corruptRate);
  return false;
}

// Compares with FirmwareKindName, so the accepted spellings follow that function. A new kind must
// also join the list here before an option can choose it.
bool ToKind(const std::string& value, FirmwareKind& kind) {
  for (FirmwareKind k : {FirmwareKind::Current, FirmwareKind::Old, FirmwareKind::SilentAfterProbe,
                         FirmwareKind::IgnoresBootLine}) {
    if (value == FirmwareKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

bool ToStart(const std::string& value, MicroStart& start) {
  if (value == "firmware") start = MicroStart::Firmware;
  else if (value == "bootprogram") start = MicroStart::BootProgram;
  else if (value == "blank") start = MicroStart::Blank;
  else if (value == "bootrom") start = MicroStart::BootRom;
  else return false;
  return true;
}

}  // namespace

bool ParseWireOption(const std::string& key, const std::string& value, WireConfig& c) {
  uint64_t n = 0;
  if (key == "latency-us") return ToU64(value, c.answerLatency);
  if (key == "extra-delay-us") return ToU64(value, c.extraDelay);
  if (key == "no-wire-limit") {
    c.wireLimit = false;
    return value.empty();
  }
  if (key == "bridge-fails") {
    c.bridgeFails = true;
    return value.empty();
  }
  if (key == "part-number") {
    // The range is checked before the cast, which would turn 256 into 0.
    if (!ToU64(value, n) || n > 255) return false;
    c.partNumber = static_cast<uint8_t>(n);
    return true;
  }
  if (key == "seed") {
    if (!ToU64(value, n) || n > UINT32_MAX) return false;
    c.seed = static_cast<uint32_t>(n);
    return true;
  }
  if (key == "silent-after") return ToU64(value, c.silentAfter);
  // The two suffixes exclude each other, so a "-to-card" key with a bad value fails the first call
  // and then the second, and the result stays false.
  return ParseDirection(key, value, "-to-card", c.toCard) || ParseDirection(key, value, "-to-host", c.toHost);
}

bool ParseFirmwareOption(const std::string& key, const std::string& value, FirmwareConfig& c) {
  if (key == "firmware-kind") return ToKind(value, c.kind);
  if (key == "model") {
    // An empty answer counts as an unknown model, and the answer set before is kept.
    const std::string answer = ModelAnswerFor(value);
    if (answer.empty()) return false;
    c.modelAnswer = answer;
    return true;
  }
  // Sets the same field as "model", so the later of the two options wins.
  if (key == "model-answer") return Unescape(value, c.modelAnswer);
  if (key == "no-deversion") {
    c.answersDeversion = false;
    return value.empty();
  }
  if (key == "card-version") {
    if (value.size() != 1) return false;
    c.cardVersion = value[0];
    return true;
  }
  if (key == "firmware-version") return Unescape(value, c.firmwareVersion);
  if (key == "micro-version") return Unescape(value, c.microVersion);
  if (key == "device1-version") return Unescape(value, c.device1Version);
  if (key == "device5-version") return Unescape(value, c.device5Version);
  if (key == "fpga-version") return Unescape(value, c.fpgaVersion);
  if (key == "versions-after-write") {
    // "fpga=1.03,device1=1.20": each pair names a component and the version it then reports.
    size_t from = 0;
    // With `<=` the loop also runs for an empty value and after a trailing comma. Both give an
    // empty pair, which has no "=" and is refused.
    while (from <= value.size()) {
      size_t end = value.find(',', from);
      if (end == std::string::npos) end = value.size();
      const std::string pair = value.substr(from, end - from);
      const size_t eq = pair.find('=');
      if (eq == std::string::npos || eq + 1 == pair.size()) return false;
      // Split at the first "=", so a version may contain another one, but no comma. It is taken as
      // written, without Unescape.
      const std::string name = pair.substr(0, eq), version = pair.substr(eq + 1);
      if (name == "micro") c.microAfterWrite = version;
      else if (name == "device1") c.device1AfterWrite = version;
      else if (name == "device5") c.device5AfterWrite = version;
      else if (name == "fpga") c.fpgaAfterWrite = version;
      else return false;
      // After the last pair this is size + 1, which ends the loop.
      from = end + 1;
    }
    return true;
  }
  if (key == "old-line-answer") return Unescape(value, c.oldLineAnswer);
  if (key == "old-probe-answer") return Unescape(value, c.oldProbeAnswer);
  if (key == "boot-program-answer") return Unescape(value, c.bootProgramAnswer);
  return false;
}

bool ParseCardOption(const std::string& key, const std::string& value, CardConfig& config) {
  // The table comes first: a key missing from it is refused even if one of the parsers below knows
  // it.
  const OptionEntry* entry = FindOption(key);
  if (!entry) return false;
  switch (entry->part) {
    case OptionPart::Process: return false;
    // The key is not passed on, so a second table entry of this part would have its value read as
    // a start value too.
    case OptionPart::Card: return ToStart(value, config.start);
    case OptionPart::Wire: return ParseWireOption(key, value, config.wire);
    case OptionPart::Power: return ParsePowerOption(key, value, config.power);
    case OptionPart::Firmware: return ParseFirmwareOption(key, value, config.firmware);
    case OptionPart::BootRom: return ParseBootRomOption(key, value, config.bootrom);
    case OptionPart::Fpga: return ParseFpgaOption(key, value, config.fpga);
    case OptionPart::Edid: return ParseEdidOption(key, value, config.edid);
    case OptionPart::Gamma: return ParseGammaOption(key, value, config.gamma);
    case OptionPart::Script: return ParseScriptOption(key, value, config.script);
    case OptionPart::Vxp: return ParseVxpOption(key, value, config.vxp);
  }
  // Each enumerator returns above. Leaving out a default lets compilers warn when a new part has
  // no case.
  return false;
}

}  // namespace cardsim
