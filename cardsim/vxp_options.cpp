/*
 * Reads the "vxp-" options into their configuration and writes the matching store as JSON.
 * ParseVxpOption takes the prefixes off the key and chooses a field by what is left. The number
 * helpers check the range before they narrow, so a refused number leaves its field unchanged.
 * VxpReportJson joins flash contents, driver bytes, mode selections, writes and counters into one
 * object, using the hex and text helpers here.
 */
#include <cstdio>
#include <fstream>
#include <iterator>

#include "cardsim/option_values.h"
#include "cardsim/vxp_sim.h"

namespace cardsim {

namespace {

// Decimal, or hexadecimal with "0x".
bool ToNumber(const std::string& text, uint64_t limit, uint64_t& out) {
  size_t i = 0;
  unsigned base = 10;
  // A bare "0x" is too short for the prefix, stays decimal and is refused at its "x".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  // Sixteen digits at most in either base, not counting the prefix. This keeps `v` within 64 bits,
  // which sixteen hex digits can fill exactly.
  if (i >= text.size() || text.size() - i > 16) return false;
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return false;
    v = v * base + d;
    // The value never shrinks as digits are added, so the loop can stop here. With a limit of 255,
    // "256" fails at its last digit, while "0xFF" passes.
    if (v > limit) return false;
  }
  out = v;
  return true;
}

// The type comes from the field, so the caller's limit must fit that type; the cast would drop
// higher bits without notice.
template <typename T>
bool Set(const std::string& value, uint64_t limit, T& field) {
  uint64_t v;
  if (!ToNumber(value, limit, v)) return false;
  field = static_cast<T>(v);
  return true;
}

bool SetOffset(const std::string& value, int64_t& field) {
  if (value == "off") {
    // Set accepts 0 to 4294967295, so -1 cannot be mistaken for an offset. The signed 64-bit field
    // has room for both.
    field = -1;
    return true;
  }
  return Set(value, UINT32_MAX, field);
}

bool LoadFile(const std::string& path, std::vector<uint8_t>& out) {
  // Binary mode keeps line-end translation away from the image bytes.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Replaces what an earlier option loaded. An empty file gives an empty vector and counts as
  // read.
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

std::string Hex(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // Ends at the vector's size as well as at `to`, so a range reaching past the end gives shorter
  // text and no read outside.
  for (size_t i = from; i < to && i < bytes.size(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string FlashObject(const std::vector<uint8_t>& flash) {
  return "{\"size\": " + std::to_string(flash.size()) + ", \"hex\": \"" + Hex(flash, 0, flash.size()) + "\"}";
}

std::string Text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    // Compared as unsigned, so bytes from 0x80 up are escaped even where char is signed.
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool ParseVxpOption(const std::string& rawKey, const std::string& value, VxpConfig& c) {
  // The leading "--" is optional: "--vxp-name" and "vxp-name" both end up as "name" below.
  const std::string key = rawKey.compare(0, 2, "--") == 0 ? rawKey.substr(2) : rawKey;
  if (key.compare(0, 4, "vxp-") != 0) return false;
  const std::string k = key.substr(4);
  if (k == "name") {
    // A name of more than 12 bytes is refused, not cut.
    if (value.size() > 12) return false;
    c.name = value;
    return true;
  }
  if (k == "type") return Set(value, 0xFFFF, c.deviceType);
  if (k == "osd-status") return Set(value, 0xFF, c.osdStatus);
  if (k == "config-status") return Set(value, 0xFF, c.configStatus);
  if (k == "memory-bits") return Set(value, 0xFFFF, c.memoryBits);
  if (k == "osd-calibration") return Set(value, 0xFFFF, c.osdCalibration);
  if (k == "video-calibration") return Set(value, 0xFFFF, c.videoCalibration);
  if (k == "status-device") return Set(value, 0xFFFF, c.statusDevice);
  // The options ending in "-at" go through SetOffset, so each takes a number or "off".
  if (k == "nack-once-at") return SetOffset(value, c.nackOnceAt);
  if (k == "nack-always-at") return SetOffset(value, c.nackAlwaysAt);
  if (k == "gspi-timeout-at") return SetOffset(value, c.gspiTimeoutAt);
  if (k == "read-nack-once-at") return SetOffset(value, c.readNackOnceAt);
  if (k == "read-bad-code-once-at") return SetOffset(value, c.readBadCodeOnceAt);
  if (k == "read-nack-always-at") return SetOffset(value, c.readNackAlwaysAt);
  if (k == "read-bad-code-always-at") return SetOffset(value, c.readBadCodeAlwaysAt);
  if (k == "corrupt-store-at") return SetOffset(value, c.corruptStoreAt);
  if (k == "silent") return OptionFlag(value, c.silent);
  if (k == "silent-code") return Set(value, 0x0FFF, c.silentCode);
  if (k == "answer-delay-ms") {
    uint64_t ms;
    // The limit is one hour in milliseconds; Ms turns it into 3600000000 us.
    if (!ToNumber(value, 3600000, ms)) return false;
    c.answerDelay = Ms(ms);
    return true;
  }
  if (k == "erase-delay-ms") {
    uint64_t ms;
    if (!ToNumber(value, 3600000, ms)) return false;
    c.eraseDelay = Ms(ms);
    return true;
  }
  // The file is read while the option is parsed, so a path that cannot be opened refuses the
  // option. The size is not checked here.
  if (k == "flash1-file") return LoadFile(value, c.flash1);
  if (k == "flash5-file") return LoadFile(value, c.flash5);
  if (k == "needs-driver") return OptionFlag(value, c.needsDriver);
  if (k == "micro-status") {
    if (value.size() != 1) return false;
    c.microStatus = value[0];
    return true;
  }
  if (k == "micro-refuse") {
    // The text is stored as given, and a later use of the option replaces it.
    c.microRefuse = value;
    return true;
  }
  if (k == "micro-silent") {
    c.microSilent = value;
    return true;
  }
  return false;
}

std::string VxpReportJson(const VxpStore& s) {
  std::string out = "{\"flash1\": " + FlashObject(s.flash1) + ", \"flash5\": " + FlashObject(s.flash5);
  // The driver bytes run from `driverLow` up to but not including `driverHigh`: 0x100 and 0x180
  // give a length of 128. When the upper bound is not above the lower one there is no range, and
  // the object shows start 0, length 0 and no hex.
  const bool anyDriver = s.driverHigh > s.driverLow;
  out += ", \"driver\": {\"start\": " + std::to_string(anyDriver ? s.driverLow : 0) +
         ", \"length\": " + std::to_string(anyDriver ? s.driverHigh - s.driverLow : 0) + ", \"hex\": \"" +
         (anyDriver ? Hex(s.driver, s.driverLow, s.driverHigh) : "") + "\"}";
  out += std::string(", \"incomplete1\": ") + (s.incomplete1 ? "true" : "false") +
         ", \"incomplete5\": " + (s.incomplete5 ? "true" : "false");
  out += ", \"driverWrites\": " + std::to_string(s.driverWrites);
  out += ", \"driverCalls\": " + std::to_string(s.driverCalls);
  out += ", \"micro\": " + Text(s.micro);
  out += ", \"modes\": [";
  for (size_t i = 0; i < s.modes.size(); ++i) {
    const VxpModeSelect& m = s.modes[i];
    // The separator goes before each item except the first, so an empty list becomes [].
    out += (i ? ", " : "") + std::string("{\"operation\": ") + std::to_string(m.operation) +
           ", \"device\": " + std::to_string(m.device) + ", \"start\": " + std::to_string(m.start) +
           ", \"length\": " + std::to_string(m.length) + "}";
  }
  out += "], \"writes\": [";
  // Each write is an array of two numbers, device and then offset, so a reader of the report
  // depends on this order.
  for (size_t i = 0; i < s.writes.size(); ++i)
    out += (i ? ", [" : "[") + std::to_string(s.writes[i].device) + ", " +
           std::to_string(s.writes[i].offset) + "]";
  out += "], \"frames\": " + std::to_string(s.frames) + ", \"badFrames\": " + std::to_string(s.badFrames) +
         ", \"nacks\": " + std::to_string(s.nacks) + ", \"reads\": " + std::to_string(s.reads) + "}";
  return out;
}

}  // namespace cardsim
