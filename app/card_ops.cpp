#include "app/card_ops.h"

#include "app/component_files.h"
#include "app/program.h"

int ProgramOps::IdentifyCard(int32_t* cardVersion, char* firmwareVersion) {
  return program_.micro.IdentifyCard(cardVersion, firmwareVersion);
}
bool ProgramOps::QueryVersions(char* micro, char* device1, char* device5) {
  return program_.micro.QueryVersions(micro, device1, device5);
}
bool ProgramOps::QueryFpgaVersion(char* fpga) { return program_.micro.QueryFpgaVersion(fpga); }
int32_t ProgramOps::ProgramBootMode(const char* path, bool* written) {
  return program_.micro.ProgramBootMode(path, written);
}
bool ProgramOps::SendBootHandOver() { return program_.micro.SendBootHandOver(); }
bool ProgramOps::UpdateMicro(const char* path) { return program_.micro.UpdateMicro(path); }
bool ProgramOps::ProgramDevice(uint16_t device, const char* path) {
  return program_.viper.ProgramDevice(device, path);
}
bool ProgramOps::ProgramFpga(const char* path) { return program_.fpga.ProgramFpga(path); }
bool ProgramOps::ProgramEdid(const char* path) { return program_.edid.ProgramEdid(path); }
int32_t ProgramOps::VerifyDevice(int32_t device, const char* path, int32_t* mismatches) {
  return program_.viper.VerifyDevice(device, path, mismatches);
}
bool ProgramOps::ShowStatus() { return program_.viper.ShowStatus(); }
bool ProgramOps::UploadGamma(const char* path) { return program_.micro.UploadGamma(path); }
bool ProgramOps::RunRemoteScript(const char* path) { return program_.micro.RunRemoteScript(path); }

bool ProgramOps::FellSilent() { return program_.serie.FellSilent(); }
bool ProgramOps::CardAnswers() { return program_.micro.CardAnswers(); }

std::string CardOps::JudgeFile(uint8_t target, const char* path) { return JudgeComponentFile(target, path); }
