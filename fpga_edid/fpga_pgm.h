// Sends an FPGA bitstream to the card in blocks.
#pragma once
#include <cstdint>
#include <string>

class Deadline;
class LSerie;

// Why ProgramFpga would refuse the bitstream at `path` before sending it (its name, that
// it opens, its size), as it prints it; empty when accepted. `transferLine` tells that
// the refusal comes where the programmer closes with its "File Lenght" lines.
std::string JudgeBitstream(const char* path, bool* transferLine = nullptr);

class FpgaPgm {
public:
  explicit FpgaPgm(LSerie* link) : link_(link) {}
  virtual ~FpgaPgm() = default;
  // True when every block was accepted.
  bool ProgramFpga(const char* path);
  // 1 block accepted, 0 failed.
  int SendBlock(uint16_t length, const uint8_t* bytes);

  // Short, so that a silent card cannot hold a read past the deadlines.
  static constexpr uint32_t kReadTimeoutMs = 20;
  static constexpr uint16_t kMaxBlock = 1000;
  // The "!" for one group that makes the block fail.
  static constexpr int kMaxGroupRefusals = 5;

private:
  enum class Verdict { Accepted, Again, Failed };

  bool Transfer(const char* path, uint64_t& sent);
  // The card's announced block size, or 0 after printing why there is none.
  int32_t AwaitBlockSize();
  int32_t RefuseAnswer(const char* message);
  void PrintProgress(uint64_t sent, uint64_t size);
  bool WriteByte(uint8_t byte);
  Verdict AwaitVerdict(const Deadline& deadline);
  int AwaitBlockEnd(const Deadline& deadline);

  LSerie* link_;
};
