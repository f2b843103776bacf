// Passes every call on to the card and notes for the run record what it asked and got,
// and how long each component's programming took and sent.
#pragma once
#include <functional>

#include "app/card_ops.h"

class LSerie;

// The run was stopped while a component or a gamma table was being written.
bool StoppedInTransfer();
void ForgetStoppedTransfer();

class RecordingOps : public CardOps {
public:
  RecordingOps(CardOps& inner, LSerie& port) : inner_(inner), port_(port) {}
  int IdentifyCard(int32_t* cardVersion, char* firmwareVersion) override;
  bool QueryVersions(char* micro, char* device1, char* device5) override;
  bool QueryFpgaVersion(char* fpga) override;
  int32_t ProgramBootMode(const char* path, bool* written) override;
  bool SendBootHandOver() override { return inner_.SendBootHandOver(); }
  bool UpdateMicro(const char* path) override;
  bool ProgramDevice(uint16_t device, const char* path) override;
  bool ProgramFpga(const char* path) override;
  bool ProgramEdid(const char* path) override;
  int32_t VerifyDevice(int32_t device, const char* path, int32_t* mismatches) override;
  bool ShowStatus() override;
  bool UploadGamma(const char* path) override;
  bool RunRemoteScript(const char* path) override;
  std::string JudgeFile(uint8_t target, const char* path) override;
  bool FellSilent() override;
  bool CardAnswers() override { return inner_.CardAnswers(); }

private:
  // Times the component's programming and counts what it sent and retried.
  bool Program(uint8_t number, const char* path, const std::function<bool()>& call);
  // Runs a transfer under the port's silence watch.
  bool Watched(const std::function<bool()>& call);

  CardOps& inner_;
  LSerie& port_;
};
