/*
 * Writes the state of a card as one JSON object by appending strings. CardReportJson fixes the
 * order of the members and inserts what each part's own report function returns without quoting
 * it, so those functions must return complete JSON values. Free text goes through JsonString, and
 * the micro's flash through FlashJson, which leaves out the erased ends.
 */
#include "cardsim/report.h"

#include <algorithm>
#include <cstdio>

#include "cardsim/card_state.h"

namespace cardsim {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    // A plain char may be signed: a byte such as 0xE9 would then be negative and print as more
    // than four hex digits.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    }
  }
  return out + "\"";
}

std::string JsonStringList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ", ";
    out += JsonString(texts[i]);
  }
  return out + "]";
}

std::string HexText(const uint8_t* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High half first: 0x3D gives "3d".
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string FlashJson(const std::vector<uint8_t>& flash) {
  // Only the ends are trimmed, and 0xFF between used bytes stays. The bytes FF FF 12 FF 34 FF give
  // size 6, usedStart 2, usedLength 3 and the hex "12ff34".
  size_t first = 0;
  while (first < flash.size() && flash[first] == 0xFF) ++first;
  // Going no lower than `first` keeps the length from wrapping: four erased bytes give first = 4
  // and end = 4, so a length of 0 and no hex.
  size_t end = flash.size();
  while (end > first && flash[end - 1] == 0xFF) --end;
  return "{\"size\": " + std::to_string(flash.size()) + ", \"usedStart\": " + std::to_string(first) +
         ", \"usedLength\": " + std::to_string(end - first) + ", \"hex\": \"" +
         HexText(flash.data() + first, end - first) + "\"}";
}

namespace {

std::string GpioJson(const std::vector<GpioEvent>& events) {
  std::string out = "[";
  for (size_t i = 0; i < events.size(); ++i) {
    const GpioEvent& e = events[i];
    if (i) out += ", ";
    char item[96];
    // Three decimals keep the single microseconds: an event at 1234567 us is written as 1234.567
    // ms.
    std::snprintf(item, sizeof item, "{\"ms\": %.3f, \"mask\": %u, \"latch\": %u}",
                  static_cast<double>(e.at) / 1000.0, static_cast<unsigned>(e.mask),
                  static_cast<unsigned>(e.latch));
    out += item;
  }
  return out + "]";
}

// The turnaround member is an object already, so it goes in without quotes, unlike text.
std::string LinkJson(const LinkCounts& c) {
  return "{\"hostBytes\": " + std::to_string(c.hostBytes) +
         ", \"heardBytes\": " + std::to_string(c.heardBytes) +
         ", \"lostToCard\": " + std::to_string(c.lostToCard) +
         ", \"cardBytes\": " + std::to_string(c.cardBytes) +
         ", \"deliveredToHost\": " + std::to_string(c.deliveredToHost) +
         ", \"lostToHost\": " + std::to_string(c.lostToHost) + ", \"turnaround\": " + c.turnarounds.Json() +
         "}";
}

// Part of an image and no whole one: being written, or cut short (a blank flash is not).
bool MicroIncomplete(const BootRomStore& rom) {
  // The flash is scanned only when neither flag settles the answer: no write is running and no
  // whole image is there.
  return rom.writing || (!rom.programmed && std::any_of(rom.flash.begin(), rom.flash.end(),
                                                        [](uint8_t b) { return b != 0xFF; }));
}

}  // namespace

std::string CardReportJson(const CardState& state, const std::string& running, const std::string& mode,
                           uint32_t baud) {
  // Each member ends with a comma except "log", so a new one belongs before it.
  std::string out = "{\n";
  out += "  \"running\": " + JsonString(running) + ",\n";
  out += "  \"mode\": " + JsonString(mode) + ",\n";
  out += "  \"baud\": " + std::to_string(baud) + ",\n";
  out += "  \"latch\": " + std::to_string(state.latch) + ",\n";
  // The conversion to std::string is needed because a literal and a char pointer cannot be added.
  out += "  \"powered\": " + std::string(state.powered ? "true" : "false") + ",\n";
  out += "  \"powerCuts\": " + std::to_string(state.powerCuts) + ",\n";
  out += "  \"portLost\": " + std::string(state.portLost ? "true" : "false") + ",\n";
  // Images written only in part: what the card cannot start from at its next power-up.
  out += std::string("  \"incomplete\": {\"micro\": ") + (MicroIncomplete(state.bootrom) ? "true" : "false") +
         ", \"device1\": " + (state.vxp.incomplete1 ? "true" : "false") +
         ", \"device5\": " + (state.vxp.incomplete5 ? "true" : "false") +
         ", \"fpga\": " + (state.fpga.incomplete ? "true" : "false") +
         ", \"edid\": " + (state.edid.incomplete ? "true" : "false") + "},\n";
  out += "  \"link\": " + LinkJson(state.link) + ",\n";
  out += "  \"commands\": " + JsonStringList(state.firmware.commands) + ",\n";
  out += "  \"gpio\": " + GpioJson(state.gpio) + ",\n";
  // The micro's flash and its `programmed` flag are both read from the boot ROM's store, whatever
  // `running` says.
  out += "  \"microFlash\": " + FlashJson(state.bootrom.flash) + ",\n";
  out += "  \"programmed\": " + std::string(state.bootrom.programmed ? "true" : "false") + ",\n";
  out += "  \"firmware\": " + FirmwareReportJson(state.firmware) + ",\n";
  out += "  \"bootrom\": " + BootRomReportJson(state.bootrom) + ",\n";
  out += "  \"fpga\": " + FpgaReportJson(state.fpga) + ",\n";
  out += "  \"edid\": " + EdidReportJson(state.edid) + ",\n";
  out += "  \"gamma\": " + GammaReportJson(state.gamma) + ",\n";
  out += "  \"script\": " + ScriptReportJson(state.script) + ",\n";
  out += "  \"vxp\": " + VxpReportJson(state.vxp) + ",\n";
  out += "  \"log\": " + JsonStringList(state.log) + "\n";
  return out + "}\n";
}

}  // namespace cardsim
