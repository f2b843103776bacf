// A scripted port behind the port layer, a virtual clock and recording card calls,
// so the driver's decisions and texts can be checked without a card.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/card_ops.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "link/port_backend.h"
#include "tests/support/step_clock.h"

// What the port does, and what was done to it. Events are "name args @ms" with the
// time since the clock's start.
struct FakeLink {
  explicit FakeLink(StepClock& clock, std::string portName = "COM7");
  ~FakeLink();

  // Bytes handed out by each read, in turn; the last one repeats. -1 fails the read.
  std::vector<int32_t> reads{0};
  uint32_t readMs = 0;  // extra time a read takes; 0 = the read time-out when nothing came
  int partResult = 0;
  uint8_t part = 2;
  int latchResult = 0;
  std::set<uint32_t> refusedBauds;  // SetLine refuses these rates after the open

  std::vector<std::string> events;
  int writes = 0;
  int readCalls = 0;
  bool open = false;

  void Log(const std::string& event);
  std::vector<std::string> Only(const std::string& prefix) const;

  StepClock& clock;
  uint32_t timeoutMs = 0;
  int setLines = 0;
  uint32_t baud = 0;
};

// Records the calls, and prints "<Call args>" for each programmer so the console
// shows where it ran.
class FakeOps : public CardOps {
public:
  explicit FakeOps(LSerie* port = nullptr) : port_(port) {}

  std::vector<int> identifyResults{7};  // in turn; the last one repeats
  std::string firmwareVersion = "2.10";
  bool versionsOk = true;
  std::string micro = "2.05", device1 = "1.10", device5 = "1.10";
  bool fpgaOk = true;
  std::string fpga = "1.02\r";
  std::vector<int32_t> bootResults{1};  // in turn; the last one repeats
  std::vector<bool> bootWritten{true};  // in turn; the last one repeats
  bool handOverOk = true;
  bool programOk = true;
  std::set<std::string> failing;                // names of programmers that fail
  std::map<std::string, std::string> refusals;  // file path -> its judge's refusal text
  int32_t verifyResult = 0;
  int32_t verifyMismatches = 0;

  std::vector<std::string> calls;
  int identifyCalls = 0;
  bool bootFlagAtProgram = false;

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
  std::string JudgeFile(uint8_t target, const char* path) override;

private:
  bool Programmer(const std::string& name, const std::string& args);
  std::string Baud() const;
  LSerie* port_;
  int bootCalls_ = 0;
};
