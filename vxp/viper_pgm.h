// The two VXP video processors: ISP transport, programming, verify and status.
#pragma once
#include <cstdint>

class LSerie;

class ViperPgm {
public:
  explicit ViperPgm(LSerie* link) : link_(link) {}
  virtual ~ViperPgm() = default;

  // Transport
  static constexpr int kMaxWords = 18;
  int SendISP(uint16_t* message, uint16_t* answer, uint32_t waitMs);
  int SendMicro(const char* command, int length);
  int ReadMicroAnswer();
  int ReadISPAnswer(uint8_t* buffer);

  // True when the image was written and the micro accepted its commands.
  bool ProgramDevice(uint16_t device, const char* path);
  int32_t ProgramImage(const char* path, int32_t device);
  // 0 when the comparison ran to the end; `mismatches` receives the total.
  int32_t VerifyDevice(int32_t device, const char* path, int32_t* mismatches = nullptr);
  // True when every query of every cycle was answered.
  bool ShowStatus();

private:
  LSerie* link_;
};

void SetISPChecksum(uint16_t* message);
bool CheckISPChecksum(const uint16_t* message);
int EncodeISPFrame(uint8_t* out, const uint8_t* bytes, int count);
int DecodeISPFrame(uint8_t* out, const uint8_t* frame, int count);
void PrintISPWords(const uint16_t* words);
