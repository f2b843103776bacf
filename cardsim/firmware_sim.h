// The card's running firmware: the "#" command parser and its identity answers.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cardsim/mode.h"
#include "cardsim/sim_types.h"

namespace cardsim {

enum class FirmwareKind : uint8_t {
  Current,           // answers every identity query
  Old,               // no "#" answers; answers the CR "1" "$" probe with a few lines
  SilentAfterProbe,  // answers the first start-up probe, then nothing
  IgnoresBootLine,   // silent to everything; restarts itself even with the boot line low
};

struct FirmwareConfig {
  FirmwareKind kind = FirmwareKind::Current;
  std::string modelAnswer = "#DEVTYPE HDMITO3GSDI\n";
  bool answersDeversion = true;
  char cardVersion = '3';  // the digit of the "#DEVERSION" answer
  std::string firmwareVersion = "2.10";
  std::string microVersion = "2.05";
  std::string device1Version = "1.10";
  std::string device5Version = "1.10";
  std::string fpgaVersion = "1.02";
  // The versions a component reports once it took a whole image (empty: the one above
  // stays, as on a card whose image never starts).
  std::string microAfterWrite, device1AfterWrite, device5AfterWrite, fpgaAfterWrite;
  // What an old firmware says to any "#" line (no "#" in it), and to CR "1" "$".
  std::string oldLineAnswer = "ERROR\r";
  std::string oldProbeAnswer = "\r\nMENU\r\n";
  // What a boot program (not a firmware) says to each line it gets.
  std::string bootProgramAnswer = "\r\n>";
};

struct FirmwareStore {
  std::vector<std::string> commands;          // every "#" line received, in order, LF kept, CR not
  std::vector<Micros> commandTimes;           // when each line's CR arrived
  FirmwareKind kind = FirmwareKind::Current;  // of the firmware in flash now
  uint64_t handOvers = 0;                     // boot hand-over sequences obeyed
  // Set by a hand-over: the next restart with the boot line low starts the boot ROM,
  // whatever the firmware does with the boot line otherwise.
  bool bootRequested = false;
  uint64_t discarded = 0;  // bytes outside any command or frame
};

std::unique_ptr<Mode> MakeFirmwareMode(CardContext& card);
// A boot program in flash: answers each CR-ended line with a few bytes, nothing else.
std::unique_ptr<Mode> MakeBootProgramMode(CardContext& card);
std::string FirmwareReportJson(const FirmwareStore& store);
// "--key=value" options of the standalone simulator; false when the key is not ours.
bool ParseFirmwareOption(const std::string& key, const std::string& value, FirmwareConfig& config);
// The model answer of a model name ("HDMITO3GSDI"), with its terminator; empty when unknown.
std::string ModelAnswerFor(const std::string& model);
const char* FirmwareKindName(FirmwareKind kind);

}  // namespace cardsim
