/*
 * Puts what a card holds after a run into a short phrase, and keeps the matrix rows and soak
 * figures for the whole process. Both accessors return a reference to a function-local static, so
 * what one test adds is still there for a later reader.
 */
#include <string>

#include "tests/system/recovery/recovery_matrix.h"

namespace recovery {

std::vector<Row>& MatrixRows() {
  static std::vector<Row> rows;
  return rows;
}

SoakFigures& Soak() {
  static SoakFigures figures;
  return figures;
}

namespace {

std::string Of(size_t part, size_t whole) { return std::to_string(part) + " of " + std::to_string(whole); }

// The transfer's name picks the branch, by prefix for the Micro and verify variants and exactly
// for the rest; a name that matches none gets the last line's general wording.
std::string Component(const Transfer& t, const cardsim::CardState& s) {
  const bool stored = t.stored(s);
  const std::string& n = t.name;
  if (n.rfind("Micro", 0) == 0) {
    if (stored) return "the package";
    // Reached only when `stored` is false, so a programmed ROM here must hold some other image.
    if (s.bootrom.programmed) return "another Micro image";
    return "no whole Micro image (" + std::to_string(s.bootrom.blocks.size()) + " blocks stored)";
  }
  if (n == "FPGA") {
    if (stored) return "the package";
    const size_t whole = t.files[0].second.size();
    if (s.fpga.incomplete) return Of(s.fpga.bitstream.size(), whole) + " bitstream bytes, no version";
    return s.fpga.bitstream.empty() ? "no bitstream" : "another bitstream";
  }
  if (n == "EDID") {
    if (stored) return "the package";
    if (s.edid.incomplete) return "pages of the new EDID over the old";
    return s.edid.edid.empty() ? "the old EDID (none)" : "another EDID";
  }
  if (n == "gamma") {
    if (stored) return "the package";
    return s.gamma.values.empty() ? "no table" : "another table";
  }
  if (n == "device1" || n == "device5") {
    if (stored) return "the package";
    const bool five = n == "device5";
    const std::vector<uint8_t>& flash = five ? s.vxp.flash5 : s.vxp.flash1;
    const std::vector<uint8_t>& data = t.files[0].second;
    size_t same = 0;
    // Counts matching positions up to the shorter length, so old bytes that happen to equal the
    // file count too: file 1,2,3,4 over flash 1,2,255,255 gives "2 of 4".
    for (size_t i = 0; i < data.size() && i < flash.size(); ++i) same += flash[i] == data[i];
    if (five ? s.vxp.incomplete5 : s.vxp.incomplete1)
      return Of(same, data.size()) + " bytes written, no version";
    return "another image";
  }
  if (n.rfind("verify", 0) == 0) return stored ? "flash equals the file" : "flash differs from the file";
  if (n == "remote script") {
    size_t acked = 0;
    for (const auto& a : s.script.answers) acked += a == "ACK";
    return Of(acked, faults::ScriptCommands().size()) + " commands acknowledged";
  }
  return stored ? "the package" : "other";
}

}  // namespace

std::string Holds(const Transfer& t, const cardsim::CardState& s) {
  std::string out = Component(t, s);
  // Added whatever the component, since a card without power can still hold a whole package: "the
  // package; card off".
  if (!s.powered) out += "; card off";
  return out;
}

}  // namespace recovery
