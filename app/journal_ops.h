// The journal's part in a run: each transfer noted before its first byte and when it
// ends, and what the next run does about a transfer that did not end well.
#pragma once
#include <cstdint>
#include <string>

#include "app/card_ops.h"

class LSerie;

class JournalOps : public CardOps {
public:
  JournalOps(CardOps& inner, LSerie& port) : inner_(inner), port_(port) {}
  int IdentifyCard(int32_t* cardVersion, char* firmwareVersion) override {
    return inner_.IdentifyCard(cardVersion, firmwareVersion);
  }
  bool QueryVersions(char* micro, char* device1, char* device5) override {
    return inner_.QueryVersions(micro, device1, device5);
  }
  bool QueryFpgaVersion(char* fpga) override { return inner_.QueryFpgaVersion(fpga); }
  int32_t ProgramBootMode(const char* path, bool* written) override;
  bool SendBootHandOver() override { return inner_.SendBootHandOver(); }
  bool UpdateMicro(const char* path) override;
  bool ProgramDevice(uint16_t device, const char* path) override;
  bool ProgramFpga(const char* path) override;
  bool ProgramEdid(const char* path) override;
  int32_t VerifyDevice(int32_t device, const char* path, int32_t* mismatches) override {
    return inner_.VerifyDevice(device, path, mismatches);
  }
  bool ShowStatus() override { return inner_.ShowStatus(); }
  bool UploadGamma(const char* path) override;
  bool RunRemoteScript(const char* path) override { return inner_.RunRemoteScript(path); }
  std::string JudgeFile(uint8_t target, const char* path) override { return inner_.JudgeFile(target, path); }
  bool FellSilent() override { return inner_.FellSilent(); }
  bool CardAnswers() override { return inner_.CardAnswers(); }

private:
  // False without calling `call` when the journal cannot be written first; once that
  // happened, no later transfer of the run starts.
  template <typename Call>
  bool Transfer(const char* component, const char* path, Call call);

  CardOps& inner_;
  LSerie& port_;
  bool stopped_ = false;
};

// Reads the journal of the card behind the just opened port (--journal's folder, else
// the working directory). In a run that writes, a Micro or VXP or FPGA transfer that did
// not end well is written again; one of the EDID or gamma leaves the card's firmware in
// that transfer, so the card is reset here, before anything is sent to it.
// `look`: INFO and PLAN, which only say what the journal holds and what the next
// update does about it.
void OpenJournalAtStartUp(LSerie& port, bool look);
// The Micro's transfer did not end well: the start-up writes it again. Says so.
bool JournalRewritesMicro();
// The component (device1, device5, FPGA) is written from its file whatever the card reports.
bool JournalRewrites(uint8_t number);
// The run is over: the next one reads the journal afresh.
void CloseJournal();
