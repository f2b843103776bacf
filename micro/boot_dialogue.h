// One dialogue with the SH7144 boot ROM and its kernels: boot-mode entry,
// synchronisation, the three kernels, the image write and the ending.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

class LSerie;
class MicroPgm;

// The MicroPgm fields a dialogue works on.
struct BootFields {
  LSerie* link;
  int32_t& lastReadCount;
  int32_t& lastWriteCount;
  int32_t& blockReady;
  uint8_t& retryUsed;
  uint32_t& blockFill;
  uint32_t& imageFill;
};

// True when the three kernel files can be opened.
bool BootKernelsReadable();
void PrintKernelsMissing();

class BootDialogue {
public:
  BootDialogue(MicroPgm& pgm, const BootFields& fields, const char* path);
  ~BootDialogue();
  BootDialogue(const BootDialogue&) = delete;
  BootDialogue& operator=(const BootDialogue&) = delete;

  // 55 or 1; `Written()` tells whether every image block was acknowledged.
  int32_t Run();
  bool Written() const { return written_; }

  static constexpr uint32_t kKernelLimit = 4000;

private:
  enum class Sync { Done, Failed, Retry };

  Sync Synchronise();
  bool SendMicroKernel();
  bool EchoKernel(uint32_t n);
  bool SetParameters();
  bool Inquire();
  bool DrainInput();
  bool SelectDeviceAndClock();
  bool ChangeBitRate();
  bool SendMainKernel();
  bool CheckMainKernelStatus();
  bool SendWriteKernel();
  bool WriteImage();
  bool WriteBootArea(uint8_t* block);
  bool CheckWriterStatus();
  bool WriteImageBlocks(const uint8_t* image, uint32_t total);
  uint8_t SendBlockHeader(uint32_t address, uint32_t gapMs);
  int32_t Ending();

  bool Send(uint8_t byte);
  bool SendOrSay(uint8_t byte, const char* failure);
  void SendAll(const uint8_t* bytes, uint32_t n);
  int32_t ReadOne(uint8_t* cell);
  bool WaitForLastByte(uint8_t wanted, uint32_t ms);
  bool AckWait();
  bool ReadFive(uint32_t ms, const char* timeout);
  bool LoadKernel(const char* name, uint32_t* n);
  void CloseFile(FILE*& file);

  MicroPgm& pgm_;
  BootFields f_;
  const char* path_;
  bool written_ = false;
  FILE* kernelFile_ = nullptr;
  FILE* motFile_ = nullptr;
  uint8_t answer_[kKernelLimit] = {};  // answer_[0] is the last byte received
  std::vector<uint8_t> kernel_;
};

// Progress value of the micro kernel's echo loop and of the image write.
double KernelProgress(uint32_t k, uint32_t n);
double ImageProgress(uint32_t position, uint32_t total);
