/*
 * Describes the command-line options in one table, and builds the help text from it. OptionTable
 * hands out the whole list, FindOption looks up one row by its key, and OptionHelp walks the rows
 * in order to print them. The table only describes: ParseArgs in main.cpp recognises the process
 * options by its own comparisons and hands the others to ParseCardOption. An option therefore has
 * to be changed both here and where it is parsed, or the help and the behaviour drift apart.
 */
#include "cardsim/option_table.h"

namespace cardsim {

namespace {

using P = OptionPart;

// The columns are key, value placeholder, meaning, default, a sample value and the part. Keys
// stand without the leading "--", and an empty placeholder marks a plain switch. Defaults are text
// for the reader: "COM7" is repeated from Options in main.cpp, so changing it there does not
// change it here. Order matters, since a meaning that starts with "..." continues the row above
// it. Long meanings are split into adjacent literals that the compiler joins, so the space at a
// break must be kept, and a lost comma would merge two columns. Doubled backslashes make the help
// show \n as typed.
const std::vector<OptionEntry> kOptions = {
    // The process.
    {"help", "", "print this list and exit", "off", "", P::Process},
    {"dir", "DIR", "folder of the port's link and its .bridge socket", ".", "/tmp", P::Process},
    {"port", "NAME", "name of the port's link in DIR (no \"/\")", "COM7", "COM3", P::Process},
    {"report", "FILE", "where the report goes at exit", "stdout", "report.json", P::Process},
    {"run-time", "SECONDS", "end after this long; 0 runs until a signal", "0", "1.5", P::Process},
    {"bridge-tcp", "PORT", "also serve the bridge on 127.0.0.1:PORT", "off", "4100", P::Process},
    {"awake-us", "N",
     "stay awake (polling, a core busy) while anything happened or is due within N us, so that "
     "wake-ups add no delay to the card's timing; for benchmarks",
     "0", "200", P::Process},
    {"state", "FILE",
     "the card's memories (flashes, bitstream, EDID), loaded at start when the file exists, saved at exit "
     "and at each power cut",
     "none", "state.json", P::Process},
    // The card as a whole.
    {"start", "firmware|bootprogram|blank|bootrom", "what the micro runs at power-on", "firmware", "blank",
     P::Card},
    // The wire and the bridge.
    {"latency-us", "N", "before the card's first answer byte leaves", "500", "1500", P::Wire},
    {"extra-delay-us", "N", "added to every answer's latency", "0", "10", P::Wire},
    {"no-wire-limit", "", "bytes take no wire time", "off", "", P::Wire},
    {"part-number", "N", "the bridge's part number, 0 to 255", "2", "3", P::Wire},
    {"bridge-fails", "", "part-number query and latch writes fail", "off", "", P::Wire},
    {"seed", "N", "for the fault rates and corrupted values", "1", "42", P::Wire},
    {"silent-after", "N", "the card sends at most N bytes", "no limit", "100", P::Wire},
    {"drop-to-card", "K", "host byte K is lost", "none", "7", P::Wire},
    {"corrupt-to-card", "K", "host byte K is corrupted", "none", "7", P::Wire},
    {"duplicate-to-card", "K", "host byte K arrives twice", "none", "7", P::Wire},
    {"drop-rate-to-card", "R", "share of host bytes lost, 0 to 1", "0", "0.5", P::Wire},
    {"corrupt-rate-to-card", "R", "share of host bytes corrupted, 0 to 1", "0", "0.5", P::Wire},
    {"drop-to-host", "K", "card byte K is lost", "none", "7", P::Wire},
    {"corrupt-to-host", "K", "card byte K is corrupted", "none", "7", P::Wire},
    {"duplicate-to-host", "K", "card byte K arrives twice", "none", "7", P::Wire},
    {"drop-rate-to-host", "R", "share of card bytes lost, 0 to 1", "0", "0.5", P::Wire},
    {"corrupt-rate-to-host", "R", "share of card bytes corrupted, 0 to 1", "0", "0.5", P::Wire},
    // Power and the port.
    {"power-cut-at-host-byte", "N", "power goes once the card has heard host byte N", "never", "10",
     P::Power},
    {"power-cut-at-card-byte", "N", "power goes once card byte N has reached the host", "never", "10",
     P::Power},
    {"power-cut-at-ms", "T", "power goes at this time", "never", "100", P::Power},
    {"power-off-ms", "T", "power comes back after T", "stays off", "50", P::Power},
    {"port-loss-at-host-byte", "N",
     "the terminal is closed and the bridge socket refuses once the card has heard host byte N; the "
     "simulator then ends",
     "never", "10", P::Power},
    {"port-loss-at-card-byte", "N", "... once card byte N has reached the host", "never", "10", P::Power},
    {"port-loss-at-ms", "T", "... at this time", "never", "100", P::Power},
    // The firmware (texts take \r \n \t \\ \xHH).
    {"firmware-kind", "current|old|silent-after-probe|ignores-boot-line", "the firmware's generation",
     "current", "old", P::Firmware},
    {"model", "NAME", "the card's model, for the \"#DEVTYPE\" answer", "HDMITO3GSDI", "SDITODVI",
     P::Firmware},
    {"model-answer", "TEXT", "the whole \"#DEVTYPE\" answer", "#DEVTYPE HDMITO3GSDI\\n", "#DEVTYPE X\\r",
     P::Firmware},
    {"no-deversion", "", "no answer to \"#DEVERSION\"", "off", "", P::Firmware},
    {"card-version", "D", "the digit of the \"#DEVERSION\" answer", "3", "2", P::Firmware},
    {"firmware-version", "V", "the firmware's version", "2.10", "2.11", P::Firmware},
    {"micro-version", "V", "the micro's version", "2.05", "2.06", P::Firmware},
    {"device1-version", "V", "device 1's version", "1.10", "1.11", P::Firmware},
    {"device5-version", "V", "device 5's version", "1.10", "1.11", P::Firmware},
    {"fpga-version", "V", "the FPGA's version", "1.02", "1.03", P::Firmware},
    {"versions-after-write", "C=V,...",
     "the version a component (micro, device1, device5, fpga) reports once it took a whole image",
     "the old one", "fpga=1.03,device1=1.20", P::Firmware},
    {"old-line-answer", "TEXT", "what an old firmware says to any \"#\" line", "ERROR\\r", "NO\\r",
     P::Firmware},
    {"old-probe-answer", "TEXT", "what an old firmware says to CR \"1\" \"$\"", "\\r\\nMENU\\r\\n", "\\r\\n",
     P::Firmware},
    {"boot-program-answer", "TEXT", "what a boot program says to each line", "\\r\\n>", "\\r\\n$",
     P::Firmware},
    // The boot ROM.
    {"bootrom-mute", "STEP",
     "no answer from this step on: sync, sync-aa, size-high, size-low, echo, kernel-done, inquiry, device, "
     "clock-mode, bit-rate, new-rate, finish, main-kernel, main-status, prepare, write-kernel, "
     "writer-status, "
     "block",
     "none", "echo", P::BootRom},
    {"bootrom-sync-after-ms", "T", "answers 0x00 only after this long in the boot ROM", "0", "100",
     P::BootRom},
    {"bootrom-echo-error-at", "N", "micro kernel byte N (from 0) echoed wrongly", "none", "3", P::BootRom},
    {"bootrom-refuse-block", "N", "program packet N (from 0) not acknowledged", "none", "3", P::BootRom},
    {"bootrom-erase-ms", "T", "from the 0xAA to the erase answer", "10", "20", P::BootRom},
    {"bootrom-erase-fails", "", "the erase answers 0xFF", "off", "", P::BootRom},
    {"bootrom-babble", "", "keeps sending after the 0x27 answer", "off", "", P::BootRom},
    {"bootrom-inquiry-answer", "HEX", "the inquiry's answer bytes", "3702008047", "3702008048", P::BootRom},
    {"bootrom-main-status", "HEX", "the main kernel's status bytes", "5f0203009c", "5f0203009d", P::BootRom},
    {"bootrom-writer-status", "HEX", "the writer kernel's status bytes", "5f0204009b", "5f0204009c",
     P::BootRom},
    {"bootrom-flash-size", "BYTES", "the flash's size", "264192", "300000", P::BootRom},
    // The FPGA.
    {"fpga-block-size", "N", "announced as \"A<N>S\"", "1000", "500", P::Fpga},
    {"fpga-answer-prefix", "TEXT", "bytes ahead of the block-size answer", "none", "xx", P::Fpga},
    {"fpga-answer", "TEXT", "sent instead of \"A<N>S\"; read back by the card", "A<N>S", "A500S", P::Fpga},
    {"fpga-silent", "", "no answer to \"#FLASHW\"", "off", "", P::Fpga},
    {"fpga-refuse-group", "N", "\"!\" for group N (from 0, over the transfer)", "none", "2", P::Fpga},
    {"fpga-refuse-group-times", "N", "... this many times, although its sum matches", "1", "2", P::Fpga},
    {"fpga-refuse-block", "N", "\"N\" for block N (from 0)", "none", "2", P::Fpga},
    {"fpga-refuse-block-group", "N", "... after this group of it (from 0)", "0", "1", P::Fpga},
    {"fpga-silent-after-groups", "N", "no verdict after N checksums", "none", "3", P::Fpga},
    {"fpga-late-end-ms", "T", "extra delay before a block's closing byte", "0", "10", P::Fpga},
    {"fpga-idle-ms", "T", "a transfer the host leaves this long (after the late end) is dropped; 0 never",
     "5000", "100", P::Fpga},
    {"fpga-block-end", "C", "the byte that closes an accepted block", "A", "B", P::Fpga},
    // The EDID.
    {"edid-before-dot", "TEXT", "sent ahead of each data byte's \".\"", "none", "x", P::Edid},
    {"edid-force-error", "", "\"E\" although the checksum matches", "off", "", P::Edid},
    {"edid-no-tilde", "", "the verdict comes without the \"~\" ahead of it", "off", "", P::Edid},
    {"edid-silent", "", "answers nothing at all", "off", "", P::Edid},
    {"edid-silent-after-bytes", "N", "no \".\" after N data bytes", "none", "16", P::Edid},
    {"edid-page-us", "N", "the EEPROM takes this long per 16-byte page, before the verdict", "0", "5000",
     P::Edid},
    // The gamma tables.
    {"gamma-command-reply", "TEXT", "sent when the transfer starts (the host discards it)", "none", "OK",
     P::Gamma},
    {"gamma-before-dot", "TEXT", "sent ahead of each value's \".\"", "none", "x", P::Gamma},
    {"gamma-late-dot-value", "N", "the \".\" of value N (from 0) comes late", "none", "4", P::Gamma},
    {"gamma-late-dot-ms", "T", "... by this much", "0", "100", P::Gamma},
    {"gamma-silent-after-values", "N", "no \".\" after N values", "none", "4", P::Gamma},
    {"gamma-force-error", "", "\"E\" although the checksum matches", "off", "", P::Gamma},
    {"gamma-no-tilde", "", "the verdict comes without the \"~\" ahead of it", "off", "", P::Gamma},
    {"gamma-no-verdict", "", "\"~\" and then nothing", "off", "", P::Gamma},
    {"gamma-silent", "", "nothing at all after the checksum", "off", "", P::Gamma},
    // The command script.
    {"script-refuse", "COMMAND", "answered \"#NACK\\r\" (exact, without the CR); repeatable", "none", "#X",
     P::Script},
    {"script-ignore", "COMMAND", "answered with nothing; repeatable", "none", "#X", P::Script},
    {"script-delay-ms", "T", "before every answer", "0", "10", P::Script},
    {"script-split", "", "\"#\" at once, the rest after the split gap", "off", "", P::Script},
    {"script-split-gap-ms", "T", "the split gap", "300", "100", P::Script},
    {"script-silent", "", "no answer to any command", "off", "", P::Script},
    // The VXP (numbers decimal or 0x hexadecimal; OFFSET a flash offset or "off").
    {"vxp-name", "TEXT", "the device name, at most 12 characters", "GF9450 VXP  ", "DEVICE NAME", P::Vxp},
    {"vxp-type", "N", "the device type", "0x9450", "0x1234", P::Vxp},
    {"vxp-osd-status", "N", "the OSD status", "0", "1", P::Vxp},
    {"vxp-config-status", "N", "the configuration status", "2", "1", P::Vxp},
    {"vxp-memory-bits", "N", "bits 8-14 SDRAM, bits 0-7 flash chip selects", "0x7fff", "0x00ff", P::Vxp},
    {"vxp-osd-calibration", "N", "the OSD calibration", "0x000f", "0x0001", P::Vxp},
    {"vxp-video-calibration", "N", "the video calibration", "0x03ff", "0x0001", P::Vxp},
    {"vxp-status-device", "N", "device reported in ISP mode", "the selected one", "5", P::Vxp},
    {"vxp-nack-once-at", "OFFSET", "WriteBlock there refused once", "off", "4096", P::Vxp},
    {"vxp-nack-always-at", "OFFSET", "WriteBlock there refused every time", "off", "4096", P::Vxp},
    {"vxp-gspi-timeout-at", "OFFSET", "WriteBlock there refused once with a GSPI time-out", "off", "4096",
     P::Vxp},
    {"vxp-read-nack-once-at", "OFFSET", "ReadBlock there refused once", "off", "4096", P::Vxp},
    {"vxp-read-bad-code-once-at", "OFFSET", "ReadBlock there answered once with another code", "off", "4096",
     P::Vxp},
    {"vxp-read-nack-always-at", "OFFSET", "ReadBlock there refused every time", "off", "4096", P::Vxp},
    {"vxp-read-bad-code-always-at", "OFFSET", "ReadBlock there always answered with another code", "off",
     "4096", P::Vxp},
    {"vxp-corrupt-store-at", "OFFSET", "a weak cell: the byte written there is stored with bit 0 flipped",
     "off", "301", P::Vxp},
    {"vxp-silent", "[0|1]", "no ISP answers at all", "0", "1", P::Vxp},
    {"vxp-silent-code", "N", "this command code is never answered", "none", "0x10", P::Vxp},
    {"vxp-answer-delay-ms", "T", "added to every ISP answer", "0", "10", P::Vxp},
    {"vxp-erase-delay-ms", "T", "answer of a SetISPMode that starts programming", "0", "3000", P::Vxp},
    {"vxp-flash1-file", "FILE", "what flash 1 holds before the first ISP frame", "empty",
     "cardsim-sample.bin", P::Vxp},
    {"vxp-flash5-file", "FILE", "what flash 5 holds before the first ISP frame", "empty",
     "cardsim-sample.bin", P::Vxp},
    {"vxp-needs-driver", "[0|1]", "programming needs a started ISP driver", "1", "0", P::Vxp},
    {"vxp-micro-status", "C", "the status character of \"=M\" commands", "*", "#", P::Vxp},
    {"vxp-micro-refuse", "LETTERS", "\"=M\" letters refused (\"~\")", "none", "AB", P::Vxp},
    {"vxp-micro-silent", "LETTERS", "\"=M\" letters not answered", "none", "AB", P::Vxp},
};

}  // namespace

// Returns a reference to the one table, not a copy, and its rows stay in place because the vector
// is const. The table is built at run time during static initialisation, so a static initialiser
// in another source file must not count on it being filled yet; from main onwards it is.
const std::vector<OptionEntry>& OptionTable() { return kOptions; }

// The key must come without "--" and without "=value", as ParseArgs cuts it: "port" finds its row,
// but "--port" and "port=COM3" find none. The pointer refers into the table itself, so the caller
// must not free it, and it stays valid while the program runs.
const OptionEntry* FindOption(const std::string& key) {
  // A plain scan from the top, which is enough for a list this short; if a key were entered twice,
  // the first row would win. The comparison takes the whole key and minds upper and lower case.
  // That keeps "edid-silent" apart from "edid-silent-after-bytes", which begins with the same
  // text.
  for (const OptionEntry& e : kOptions)
    if (key == e.key) return &e;
  // An unknown key is an ordinary outcome, reported as null, so callers have to test the pointer
  // before they use it. An empty key ends here too, since no row has one.
  return nullptr;
}

// Main prints this text to stdout for --help, and to stderr before it exits with status 2 when the
// arguments do not parse. The string is built afresh on each call. Neither the sample value nor
// the part is shown, so the list has no headings and only the order of the rows groups related
// options.
std::string OptionHelp() {
  std::string out = "usage: cardsim [OPTION=VALUE]...\n";
  // One line per row, in table order. The row for "port" comes out as --port=NAME, a colon, its
  // meaning, and then (default: COM7), indented by two spaces.
  for (const OptionEntry& e : kOptions) {
    // The row's texts are C strings, and two of those cannot be added with +. Wrapping the first
    // piece in std::string is what makes the concatenation work, here and in the two statements
    // below.
    out += std::string("  --") + e.key;
    // This tests the first character, so a switch such as "help" gets no "=" and prints as --help.
    // A row without a value needs an empty string in this column: a null pointer would be
    // dereferenced here.
    if (*e.value) out += std::string("=") + e.value;
    // The default is printed for switches as well, where it reads "off". It is copied as it stands
    // in the table, so words such as "none" or "never" are as good as numbers, and nothing here
    // compares it with the value the program really starts from.
    out += std::string(": ") + e.meaning + " (default: " + e.byDefault + ")\n";
  }
  // The text already ends in a line feed, so Usage can write it with fputs and add nothing.
  return out;
}

}  // namespace cardsim
