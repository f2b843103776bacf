// Files and a rig for the boot-mode programming tests: S-records written here or
// by objcopy/srec_cat, the three kernels, and the updater on the in-process card.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cardsim/card.h"
#include "micro/micro_pgm.h"
#include "tests/support/capture_console.h"
#include "tests/support/sim_rig.h"
#include "tests/support/work_dir.h"

// One S-record with its checksum; `addressBytes` of 2, 3 or 4.
inline std::string Record(char type, uint32_t address, const std::vector<uint8_t>& data,
                          int addressBytes = 4) {
  std::vector<uint8_t> bytes;
  // The count covers address, data and checksum: 4 + 16 + 1 = 21 gives 15 hexadecimal. It has to
  // fit one byte, so a record with a 4-byte address can hold at most 250 data bytes.
  bytes.push_back(static_cast<uint8_t>(static_cast<size_t>(addressBytes) + data.size() + 1));
  for (int i = addressBytes - 1; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(address >> (8 * i)));
  bytes.insert(bytes.end(), data.begin(), data.end());
  unsigned sum = 0;
  for (uint8_t b : bytes) sum += b;
  // The checksum is the complement of the low byte of the sum over count, address and data. For
  // the end-of-image record the bytes 05 FF FF 00 00 add up to 203 hexadecimal, so the checksum is
  // FC.
  bytes.push_back(static_cast<uint8_t>(~sum));
  std::string text = std::string("S") + type;
  char pair[3];
  for (uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02X", b);
    text += pair;
  }
  return text;
}

// An S3 record without data whose address starts with FFFF marks the end of the image; the S7
// record does not take its place.
inline std::string EndOfImage() { return Record('3', 0xFFFF0000u, {}); }

// Data records of `perRecord` bytes for `data`, from `address` on, CRLF-ended.
inline std::string DataRecords(const std::vector<uint8_t>& data, uint32_t address, size_t perRecord) {
  std::string text;
  for (size_t at = 0; at < data.size(); at += perRecord) {
    // The last record takes what is left: 1023 bytes at 16 each give 63 full records and one of
    // 15. perRecord must not be 0, or the loop would never advance.
    const size_t n = data.size() - at < perRecord ? data.size() - at : perRecord;
    std::vector<uint8_t> part(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    text += Record('3', address + static_cast<uint32_t>(at), part) + "\r\n";
  }
  return text;
}

// A well-formed .mot text: header, data, end record, end-of-image record.
inline std::string MotText(const std::vector<uint8_t>& data, size_t perRecord = 16) {
  return Record('0', 0, {'t', 'e', 's', 't'}, 2) + "\r\n" + DataRecords(data, 0x1000, perRecord) +
         Record('7', 0x1000, {}) + "\r\n" + EndOfImage() + "\r\n";
}

// objcopy and srec_cat run on the build host; a Windows test program under wine has neither.
#ifdef _WIN32
inline constexpr bool kHostTools = false;
#else
inline constexpr bool kHostTools = true;
#endif

inline bool RunTool(const std::string& command) {
  return std::system((command + " 2>/dev/null").c_str()) == 0;
}

inline std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  // This test must come first, because v.size() - from would wrap around for a start past the end.
  // A range that runs over the end is cut short.
  if (from > v.size()) return {};
  if (n > v.size() - from) n = v.size() - from;
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}

struct Kernels {
  std::vector<uint8_t> micro, main, write;
};

inline Kernels WriteKernels(const WorkDir& dir, size_t micro = 4, size_t main = 300, size_t write = 200) {
  // The differing second arguments give each kernel its own pattern, and the returned copies let a
  // test compare what the card received with what the files hold.
  Kernels k{PatternBytes(micro, 11), PatternBytes(main, 12), PatternBytes(write, 13)};
  dir.Write("uGen7144.cde", k.micro);
  dir.Write("Genm7144.cde", k.main);
  dir.Write("Genw7144.cde", k.write);
  return k;
}

// Each kernel in each way that sends no kernel: (name, "missing" | "empty" | "folder").
inline std::vector<std::pair<std::string, std::string>> BrokenKernels() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const char* name : {"uGen7144.cde", "Genm7144.cde", "Genw7144.cde"}) {
    for (const char* how : {"missing", "empty", "folder"}) out.emplace_back(name, how);
  }
  return out;
}

inline void BreakKernel(const WorkDir& dir, const std::pair<std::string, std::string>& broken) {
  // Removing the file comes first: for "missing" that is all, and "folder" needs the name free.
  // The bare name is resolved against the current directory.
  std::remove(broken.first.c_str());
  if (broken.second == "empty") dir.Write(broken.first, std::vector<uint8_t>());
  if (broken.second == "folder") dir.MakeDir(broken.first);
}

inline cardsim::CardConfig FirmwareCard() {
  cardsim::CardConfig config;
  config.start = cardsim::MicroStart::Firmware;
  return config;
}

// The updater's port at 9600 on the simulated card, as the callers leave it.
struct BootRig : SimRig {
  explicit BootRig(const cardsim::CardConfig& config = FirmwareCard(), uint32_t baud = 9600)
      : SimRig(config, baud) {}

  // The base class is constructed before this member, so its link already exists when its address
  // is taken here.
  MicroPgm pgm{&link};
  CaptureConsole console;
};

// The GPIO writes (mask, latch) the card saw, and the gaps between them in ms.
struct GpioWrite {
  unsigned mask, latch;
  bool operator==(const GpioWrite& o) const { return mask == o.mask && latch == o.latch; }
};

inline std::vector<GpioWrite> GpioWrites(const cardsim::CardState& state) {
  std::vector<GpioWrite> out;
  for (const auto& e : state.gpio) out.push_back({e.mask, e.latch});
  return out;
}

inline std::vector<uint64_t> GpioGapsMs(const cardsim::CardState& state) {
  std::vector<uint64_t> out;
  // Starting at 1 pairs each write with the one before it, so n writes give n - 1 gaps and none or
  // one give an empty list. The division drops fractions: 1999 becomes 1.
  for (size_t i = 1; i < state.gpio.size(); ++i)
    out.push_back((state.gpio[i].at - state.gpio[i - 1].at) / 1000);
  return out;
}

// Entry and ending differ only in their first write, latch 0 or 1 under mask 1; both then write
// mask 2 with latch 0 and latch 2. Order matters when tests compare these lists.
inline const std::vector<GpioWrite> kBootEntry{{1, 0}, {2, 0}, {2, 2}};
inline const std::vector<GpioWrite> kEnding{{1, 1}, {2, 0}, {2, 2}};

inline std::vector<GpioWrite> EntryThenEnding() {
  std::vector<GpioWrite> v = kBootEntry;
  v.insert(v.end(), kEnding.begin(), kEnding.end());
  return v;
}

inline size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes behind each match, so overlapping matches count once: "aa" occurs once in
  // "aaa". An empty search text would never move on, so it must not be passed.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

inline bool EndsWithText(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

#include "micro/srecord.h"

inline const std::string kRefusedTrailer = "\nThe micro was not programmed, nothing was sent to the card.";

struct MalformedMot {
  std::string name;
  std::string text;
  MotProblem problem;
  std::string message;
};

// Files the flash write must refuse, each with the message that says why.
inline std::vector<MalformedMot> MalformedMotFiles() {
  const std::vector<uint8_t> data = PatternBytes(2048);
  const std::string good = MotText(data);
  auto withRecord = [&](size_t index, const std::string& record) {
    // Replaces data record `index` (1-based, after the header) of the good text.
    size_t at = 0;
    // Each step passes one line end, the first being the header's. Data record 3 is therefore the
    // fourth record of the text, which is why its messages name record 4.
    for (size_t i = 0; i < index; ++i) at = good.find("\r\n", at) + 2;
    const size_t end = good.find("\r\n", at);
    return good.substr(0, at) + record + good.substr(end);
  };
  const std::string third = Record('3', 0x1020, Slice(data, 32, 16));
  std::string badSum = third;
  // The last digit changes to another valid digit, so the checksum is the only thing wrong with
  // the record.
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  const std::string corrupted = "\nError...File .mot corrupted : record ";
  const std::string tooShort =
      "\nError...File .mot corrupted : less than 1024 data bytes before the end of the image.";
  // Each case aims at one rule. Count 1A promises 26 bytes where 21 follow. S30200FD has a correct
  // checksum, so only its missing address is at fault. Character 12 is where the data digits
  // start, after type, count and address. The two-image text holds 1536 bytes, but only the 512
  // before the first end record count. The oversized image is one byte more than 1024 plus
  // kImageBufferSize, since the first 1024 bytes do not count towards the limit.
  return {
      {"lower-case s", withRecord(3, "s" + third.substr(1)), MotProblem::BadRecord,
       corrupted + "4 is no valid S-record."},
      {"bad checksum", withRecord(3, badSum), MotProblem::BadChecksum,
       "\nError...File .mot corrupted : wrong checksum in record 4."},
      {"count longer than the text", withRecord(3, "S31A" + third.substr(4)), MotProblem::BadRecord,
       corrupted + "4 is no valid S-record."},
      {"300-character record", withRecord(2, "S3" + std::string(298, '0')), MotProblem::BadRecord,
       corrupted + "3 is no valid S-record."},
      {"no hexadecimal digit", withRecord(1, third.substr(0, 20) + "G" + third.substr(21)),
       MotProblem::BadRecord, corrupted + "2 is no valid S-record."},
      {"lower-case hexadecimal", withRecord(1, third.substr(0, 12) + "ab" + third.substr(14)),
       MotProblem::BadRecord, corrupted + "2 is no valid S-record."},
      {"type 3 without its address", withRecord(1, "S30200FD"), MotProblem::BadRecord,
       corrupted + "2 is no valid S-record."},
      {"fewer than 1,024 data bytes", MotText(PatternBytes(1023)), MotProblem::TooShort, tooShort},
      {"end of image inside the first 1,024 bytes",
       DataRecords(PatternBytes(512), 0, 16) + EndOfImage() + "\n" + DataRecords(PatternBytes(1024), 0, 16) +
           EndOfImage() + "\n",
       MotProblem::TooShort, tooShort},
      {"no end-of-image record", DataRecords(data, 0, 16) + Record('7', 0, {}) + "\n", MotProblem::NoEnd,
       "\nError...File .mot corrupted : no end of image record (S3 at address FFFF....)."},
      {"image over 262,144 bytes", MotText(PatternBytes(1024 + kImageBufferSize + 1), 64),
       MotProblem::TooLarge, "\nError...File .mot too large : the image exceeds 262144 bytes."},
      {"empty file", "", MotProblem::TooShort, tooShort},
  };
}
