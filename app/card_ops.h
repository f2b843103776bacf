// The calls a run makes into the programmers. The driver talks to the card only
// through these, so its decisions can be observed without a card.
#pragma once
#include <cstdint>
#include <string>

struct Program;

class CardOps {
public:
  virtual ~CardOps() = default;
  virtual int IdentifyCard(int32_t* cardVersion, char* firmwareVersion) = 0;
  virtual bool QueryVersions(char* micro, char* device1, char* device5) = 0;
  virtual bool QueryFpgaVersion(char* fpga) = 0;
  virtual int32_t ProgramBootMode(const char* path, bool* written) = 0;
  virtual bool SendBootHandOver() = 0;
  virtual bool UpdateMicro(const char* path) = 0;
  virtual bool ProgramDevice(uint16_t device, const char* path) = 0;
  virtual bool ProgramFpga(const char* path) = 0;
  virtual bool ProgramEdid(const char* path) = 0;
  virtual int32_t VerifyDevice(int32_t device, const char* path, int32_t* mismatches) = 0;
  virtual bool ShowStatus() = 0;
  virtual bool UploadGamma(const char* path) = 0;
  virtual bool RunRemoteScript(const char* path) = 0;
  // Why the component's programmer would refuse the file; empty when accepted.
  virtual std::string JudgeFile(uint8_t target, const char* path);
  // The last programmer or command ended because the card fell silent.
  virtual bool FellSilent() { return false; }
  // One question to the card, after it fell silent: true when it answers.
  virtual bool CardAnswers() { return true; }
};

// The real path: the program-wide objects.
class ProgramOps : public CardOps {
public:
  explicit ProgramOps(Program& program) : program_(program) {}
  int IdentifyCard(int32_t* cardVersion, char* firmwareVersion) override;
  bool QueryVersions(char* micro, char* device1, char* device5) override;
  bool QueryFpgaVersion(char* fpga) override;
  int32_t ProgramBootMode(const char* path, bool* written) override;
  bool SendBootHandOver() override;
  bool UpdateMicro(const char* path) override;
  bool ProgramDevice(uint16_t device, const char* path) override;
  bool ProgramFpga(const char* path) override;
  bool ProgramEdid(const char* path) override;
  int32_t VerifyDevice(int32_t device, const char* path, int32_t* mismatches) override;
  bool ShowStatus() override;
  bool UploadGamma(const char* path) override;
  bool RunRemoteScript(const char* path) override;
  bool FellSilent() override;
  bool CardAnswers() override;

private:
  Program& program_;
};
