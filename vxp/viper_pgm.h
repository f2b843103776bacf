// The two VXP video processors: ISP transport, programming, verify and status.
#pragma once
#include <cstdint>

class LSerie;
class VxpImage;
struct VxpDevice;

class ViperPgm {
public:
  explicit ViperPgm(LSerie* link) : link_(link) {}
  virtual ~ViperPgm() = default;

  // Transport
  static constexpr int kMaxWords = 18;
  // ReadISPAnswer may store up to this many bytes.
  static constexpr int kAnswerBufferSize = 259;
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
  void DrainPort(uint32_t chunk);
  int SendSetISPMode(uint16_t operation, int32_t device, uint32_t start, uint32_t length, uint32_t waitMs);
  int SendModeStatus(uint16_t* answer);
  int LoadDriver(const VxpImage& image);
  int ProgramSinglePass(const VxpImage& image, const VxpDevice& d);
  int ProgramTwoPasses(const VxpImage& image, const VxpDevice& d);
  int WritePass(const VxpImage& image, int32_t device, uint32_t from, uint32_t to, bool header);
  bool WriteBlockRecovered(const VxpImage& image, int32_t device, uint32_t offset, uint32_t to, bool header,
                           int* attempts);
  bool SendResetPair();
  bool ReadVerifyBlock(int32_t device, uint32_t offset, uint32_t size, uint16_t* answer);
  bool QueryStatus(uint16_t* name, uint16_t* status, uint16_t* osdCal, uint16_t* videoCal);

  LSerie* link_;
};

// ISP command words (count of extra parameter words in bits 12 to 15).
constexpr uint16_t kSetISPMode = 0x5502;
constexpr uint16_t kWriteBlock = 0xF501;
constexpr uint16_t kISPModeStatus = 0x0632;
constexpr uint16_t kReadBlock = 0x0639;
constexpr uint16_t kWriteDriver = 0x950D;
constexpr uint16_t kCallDriver = 0x3802;
constexpr uint16_t kGetDeviceName = 0x0633;
constexpr uint16_t kGetDeviceStatus = 0x062F;
constexpr uint16_t kGetCalibration = 0x161A;
// Answer codes (bits 0 to 11).
constexpr uint16_t kBlockData = 0x73A;
constexpr uint16_t kNack = 0x002;
constexpr uint16_t kGspiTimeout = 0x1234;
constexpr uint16_t kModeProgram = 0x0100;
constexpr uint16_t kModeVerify = 0x0200;

void SetISPChecksum(uint16_t* message);
bool CheckISPChecksum(const uint16_t* message);
int EncodeISPFrame(uint8_t* out, const uint8_t* bytes, int count);
int DecodeISPFrame(uint8_t* out, const uint8_t* frame, int count);
void PrintISPWords(const uint16_t* words);
// Words of a message (N + 3, N from word 0).
int IspWordCount(const uint16_t* message);
// The message's words low byte first; `bytes` holds 2 * kMaxWords. Returns the count.
int IspToBytes(const uint16_t* words, uint8_t* bytes);
