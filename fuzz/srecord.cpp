// The S-record word reader, record parser, both image readers and the file check.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "micro/srecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::NullConsole console;
  ConsoleSink* previous = SetConsoleSink(&console);
  {
    std::string word(reinterpret_cast<const char*>(data), size);
    SRecord record;
    for (bool strict : {false, true}) {
      if (ParseRecord(word.c_str(), word.size(), strict, &record) == RecordForm::Good) {
        (void)record.ChecksumOk();
        if (record.DataSize() > sizeof record.bytes) __builtin_trap();
      }
    }
  }
  {
    auto file = fuzz::MemoryFile(data, size);
    char line[kMaxRecordText + 1];
    for (int i = 0; i < 100000 && ReadRecordWord(file.get(), line, sizeof line) > 0; ++i) {
      if (std::strlen(line) >= sizeof line) __builtin_trap();
    }
  }
  {
    auto file = fuzz::MemoryFile(data, size);
    std::vector<uint8_t> block(kBlockBufferSize);
    uint32_t fill = 0;
    int32_t ready = 0;
    for (int i = 0; i < 2000; ++i) {
      ReadBlockRecordInto(file.get(), block.data(), fill, ready);
      if (fill > kBlockBufferSize) __builtin_trap();
      if (ready) ready = 0;
      if (std::feof(file.get())) break;
    }
  }
  {
    auto file = fuzz::MemoryFile(data, size);
    static std::vector<uint8_t> image(kImageBufferSize);
    uint32_t total = 0, fill = 0;
    int32_t ready = 0;
    for (int i = 0; i < 2000; ++i) {
      ReadImageRecordInto(file.get(), image.data(), &total, fill, ready);
      if (fill > kImageBufferSize) __builtin_trap();
      if (ready) ready = 0;
      if (std::feof(file.get())) break;
    }
  }
  const std::string path = fuzz::ScratchFile(".mot", data, size);
  PrintMotProblem(CheckMotFile(path.c_str()));
  SetConsoleSink(previous);
  return 0;
}
