// The ".mot" (Motorola S-record) image as the boot-mode programmer reads it:
// one record per white-space-delimited word, data taken in file order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kMaxRecordText = 223;
constexpr uint32_t kFlashBlockSize = 128;
// A block plus the tail of a record that runs past the block's end.
constexpr size_t kBlockBufferSize = 256;
// The first data bytes, for flash 0x000..0x3FF; the rest goes from 0x800 up.
constexpr uint32_t kBootAreaBytes = 1024;
constexpr uint32_t kImageBufferSize = 262144;
constexpr uint32_t kImageFlashBase = 0x800;

enum class RecordForm { Good, NotRecord, BadText };

struct SRecord {
  char type = 0;
  uint8_t count = 0;
  uint8_t bytes[(kMaxRecordText - 2) / 2] = {};  // the count, then what it counts
  size_t pairs = 0;

  bool IsData() const { return type == '3'; }
  bool IsEndOfImage() const { return IsData() && bytes[1] == 0xFF && bytes[2] == 0xFF; }
  const uint8_t* Data() const { return bytes + 5; }
  size_t DataSize() const { return count >= 5 ? count - 5u : 0u; }
  bool ChecksumOk() const;
};

// Next word of the file into `line` (cap >= 2). Returns the word's full length,
// which is more than cap - 1 when the word was cut; 0 at the end of the file.
size_t ReadRecordWord(FILE* file, char* line, size_t cap);

// Splits one word into a record. Types other than 0, 3 and 7 are only named
// unless `strict`, in which case every record must be well formed.
RecordForm ParseRecord(const char* word, size_t length, bool strict, SRecord* record);

// Readers behind MicroPgm::ReadBlockRecord / ReadImageRecord, on explicit state.
// `block` holds kBlockBufferSize bytes; a fill at or above 128 means the block is
// complete, its carried bytes wait behind it and move up on the next call.
void ReadBlockRecordInto(FILE* file, uint8_t* block, uint32_t& fill, int32_t& ready);
// `image` holds kImageBufferSize bytes; nothing is stored beyond it.
void ReadImageRecordInto(FILE* file, uint8_t* image, uint32_t* total, uint32_t& fill, int32_t& ready);

enum class MotProblem { None, Unreadable, BadRecord, BadChecksum, TooShort, NoEnd, TooLarge };

struct MotCheck {
  MotProblem problem = MotProblem::None;
  uint32_t record = 0;  // 1-based word number of the faulty record
};

// Reads the whole file the way the flash write will, before anything reaches the card.
MotCheck CheckMotFile(const char* path);
// Why the file is refused, as printed; empty for a good file.
std::string MotProblemText(const MotCheck& check);
// Prints why the file is refused; nothing for a good file.
void PrintMotProblem(const MotCheck& check);
