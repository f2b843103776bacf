#include "micro/srecord.h"

#include <cstring>

#include "core/console.h"

namespace {

bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of address each record type carries; 0 for types without a fixed layout.
size_t AddressBytes(char type) {
  switch (type) {
    case '1':
    case '5':
    case '9': return 2;
    case '2':
    case '6':
    case '8': return 3;
    case '3':
    case '7': return 4;
    default: return 0;
  }
}

void PrintCorrupted() { ConsoleWrite("\nError...File .mot corrupted"); }

bool ReadNextRecord(FILE* file, SRecord* record) {
  char line[kMaxRecordText + 1];
  const size_t length = ReadRecordWord(file, line, sizeof line);
  if (ParseRecord(line, length, false, record) != RecordForm::Good) {
    PrintCorrupted();
    return false;
  }
  return true;
}

}  // namespace

bool SRecord::ChecksumOk() const {
  if (pairs < 2) return false;
  unsigned sum = 0;
  for (size_t i = 0; i < pairs; ++i) sum += bytes[i];
  return (sum & 0xFFu) == 0xFFu;
}

size_t ReadRecordWord(FILE* file, char* line, size_t cap) {
  line[0] = '\0';
  int c = std::fgetc(file);
  while (c != EOF && IsSpace(c)) c = std::fgetc(file);
  size_t length = 0;
  while (c != EOF && !IsSpace(c)) {
    if (length + 1 < cap) {
      line[length] = static_cast<char>(c);
      line[length + 1] = '\0';
    }
    ++length;
    c = std::fgetc(file);
  }
  return length;
}

RecordForm ParseRecord(const char* word, size_t length, bool strict, SRecord* record) {
  *record = SRecord();
  if (length < 2 || word[0] != 'S') return RecordForm::NotRecord;
  record->type = word[1];
  const bool carriesData = record->type == '3' || record->type == '7';
  if (!strict && !carriesData) return RecordForm::Good;
  if (length > kMaxRecordText) return RecordForm::BadText;
  if (record->type < '0' || record->type > '9') return RecordForm::BadText;
  if ((length - 2) % 2 != 0 || length < 6) return RecordForm::BadText;
  record->pairs = (length - 2) / 2;
  for (size_t i = 0; i < record->pairs; ++i) {
    const int high = HexValue(word[2 + 2 * i]);
    const int low = HexValue(word[3 + 2 * i]);
    if (high < 0 || low < 0) return RecordForm::BadText;
    record->bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  record->count = record->bytes[0];
  if (record->count != record->pairs - 1) return RecordForm::BadText;
  if (strict && record->count < AddressBytes(record->type) + 1) return RecordForm::BadText;
  return RecordForm::Good;
}

void ReadBlockRecordInto(FILE* file, uint8_t* block, uint32_t& fill, int32_t& ready) {
  SRecord record;
  if (!ReadNextRecord(file, &record) || !record.IsData()) return;
  if (fill >= kFlashBlockSize) {
    // The block went out; what the last record carried past it starts the next one.
    const uint32_t carried = fill - kFlashBlockSize;
    std::memmove(block, block + kFlashBlockSize, carried);
    fill = carried;
  }
  const size_t n = record.DataSize();
  for (size_t i = 0; i < n && fill < kBlockBufferSize; ++i) block[fill++] = record.Data()[i];
  if (fill >= kFlashBlockSize) ready = 1;
}

void ReadImageRecordInto(FILE* file, uint8_t* image, uint32_t* total, uint32_t& fill, int32_t& ready) {
  SRecord record;
  if (!ReadNextRecord(file, &record) || !record.IsData()) return;
  if (record.count >= 5 && record.IsEndOfImage()) {
    ready = 1;
    fill = 0;
    return;
  }
  const size_t n = record.DataSize();
  for (size_t i = 0; i < n && fill < kImageBufferSize; ++i) {
    image[fill++] = record.Data()[i];
    ++*total;
  }
}

namespace {

MotCheck Refuse(MotProblem problem, uint32_t record) {
  MotCheck check;
  check.problem = problem;
  check.record = record;
  return check;
}

}  // namespace

MotCheck CheckMotFile(const char* path) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return Refuse(MotProblem::Unreadable, 0);
  char line[kMaxRecordText + 1];
  uint32_t record = 0;
  uint64_t dataBytes = 0;
  MotCheck check = Refuse(MotProblem::NoEnd, 0);
  for (;;) {
    const size_t length = ReadRecordWord(file, line, sizeof line);
    if (length == 0) {
      if (std::ferror(file)) check = Refuse(MotProblem::Unreadable, 0);
      else if (dataBytes < kBootAreaBytes) check = Refuse(MotProblem::TooShort, 0);
      break;
    }
    ++record;
    SRecord parsed;
    if (ParseRecord(line, length, true, &parsed) != RecordForm::Good) {
      check = Refuse(MotProblem::BadRecord, record);
      break;
    }
    if (!parsed.ChecksumOk()) {
      check = Refuse(MotProblem::BadChecksum, record);
      break;
    }
    if (!parsed.IsData()) continue;
    if (parsed.IsEndOfImage()) {
      // The first pass would take this record for data: the image must be longer.
      if (dataBytes < kBootAreaBytes) {
        check = Refuse(MotProblem::TooShort, record);
      } else {
        check = MotCheck();
      }
      break;
    }
    dataBytes += parsed.DataSize();
    if (dataBytes > uint64_t{kBootAreaBytes} + kImageBufferSize) {
      check = Refuse(MotProblem::TooLarge, record);
      break;
    }
  }
  std::fclose(file);
  return check;
}

std::string MotProblemText(const MotCheck& check) {
  char text[160];
  switch (check.problem) {
    case MotProblem::None: return std::string();
    case MotProblem::Unreadable: std::snprintf(text, sizeof text, "\nFile load error\n"); break;
    case MotProblem::BadRecord:
      std::snprintf(text, sizeof text, "\nError...File .mot corrupted : record %u is no valid S-record.",
                    static_cast<unsigned>(check.record));
      break;
    case MotProblem::BadChecksum:
      std::snprintf(text, sizeof text, "\nError...File .mot corrupted : wrong checksum in record %u.",
                    static_cast<unsigned>(check.record));
      break;
    case MotProblem::TooShort:
      std::snprintf(text, sizeof text, "%s",
                    "\nError...File .mot corrupted : less than 1024 data bytes before the end of the image.");
      break;
    case MotProblem::NoEnd:
      std::snprintf(text, sizeof text, "%s",
                    "\nError...File .mot corrupted : no end of image record (S3 at address FFFF....).");
      break;
    case MotProblem::TooLarge:
      std::snprintf(text, sizeof text, "%s",
                    "\nError...File .mot too large : the image exceeds 262144 bytes.");
      break;
  }
  return std::string(text) + "\nThe micro was not programmed, nothing was sent to the card.";
}

void PrintMotProblem(const MotCheck& check) { ConsoleWrite(MotProblemText(check).c_str()); }
