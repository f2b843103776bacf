#include "app/start_link.h"

#include <filesystem>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/card_ops.h"
#include "app/journal_ops.h"
#include "app/options.h"
#include "app/program.h"
#include "app/update_planner.h"
#include "config/ini.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "core/deadline.h"
#include "core/delay.h"
#include "core/files.h"
#include "core/interrupt.h"
#include "core/text_parse.h"
#include "core/tick.h"
#include "link/bridge.h"
#include "link/lserie.h"
#include "link/port_discovery.h"
#include "micro/micro_pgm.h"
#include "record/run_facts.h"

namespace {

constexpr uint32_t kLinkBaud = 115200;
constexpr uint32_t kBootBaud = 9600;
constexpr uint32_t kReadTimeoutMs = 100;
constexpr uint32_t kSettleMs = 7000;
constexpr uint32_t kProbeWindowMs = 5000;
constexpr uint32_t kProbeGapMs = 200;
constexpr int kProbeAttempts = 10;
constexpr uint32_t kFirmwareAnswer = 5;
constexpr uint32_t kProbeAnswerSize = 50;

// Only the count of bytes matters, never what they say. A failed read (-1) becomes a
// huge count, a firmware answer: kept so, as a port error must lead to the update
// path and never to the boot ROM's erase.
uint32_t ProbeCard(LSerie& port) {
  static const char kProbe[] = "#DEVTYPE\n\r";
  uint8_t answer[kProbeAnswerSize];
  const Deadline window(kProbeWindowMs);
  uint32_t length = 0;
  for (int attempts = 0; attempts < kProbeAttempts && length < kFirmwareAnswer; ++attempts) {
    port.Write(sizeof kProbe - 1, kProbe, 1);
    Delay(kProbeGapMs);
    length = static_cast<uint32_t>(port.Read(sizeof answer, answer, 0));
    if (window.Passed()) break;
  }
  return length;
}

bool SetBootBaud(LSerie& port) {
  if (port.SetBaudRate(kBootBaud)) return true;
  ConsoleWrite("\nERROR: Unable to set the serial port baudrate.");
  return false;
}

bool FindMicroFile(char* path) {
  if (FindFirmwareFile(kTargetMicro, path)) return true;
  ConsoleWrite("\nERROR: Unable to get the micro firmware from the .ini file.");
  return false;
}

// A firmware was running after all: make it hand over to its boot state, program again.
int ProgramAfterHandOver(LSerie& port, CardOps& ops, bool* bootWritten) {
  if (!port.SetBaudRate(kLinkBaud)) {
    ConsoleWrite("\nERROR");
    return 0;
  }
  if (!ops.SendBootHandOver()) {
    ConsoleWrite("\nError Communication failed; Initialisation cancelled.");
    return 0;
  }
  ConsoleWrite(
      "\nYou are using an old firmware...Now programming the FLASH ...\n"
      "Be sure to upload the most recent firmware ");
  if (!SetBootBaud(port)) return 0;
  char path[kPathSize];
  if (!FindMicroFile(path)) return 0;
  MicroBootProgrammed = true;
  bool written = false;
  ops.ProgramBootMode(path, &written);
  if (bootWritten) *bootWritten = written;
  // As for a blank card: a failed programming claims no update and identifies nothing.
  return written ? 2 : 0;
}

// From the boot ROM, whatever the card runs now.
int ProgramFromBootRom(LSerie& port, CardOps& ops, bool* bootWritten) {
  Delay(10);
  if (!SetBootBaud(port)) return 0;
  ConsoleWrite("\nMICRO Mode OK...Now starting the FDT program...\n");
  const uint32_t start = GetTick();
  char path[kPathSize];
  if (!FindMicroFile(path)) return 0;
  // After the boot ROM's erase a refused package would leave the card half updated.
  if (RefusePackageBeforeBootRom(ops)) return 0;
  MicroBootProgrammed = true;
  bool written = false;
  if (ops.ProgramBootMode(path, &written) == kBootNoSync) {
    // A boot ROM that answered and then fell silent is no firmware to hand over.
    if (ops.FellSilent() && port.HeardInWatch()) {
      ConsoleErrorf("The card fell silent in boot mode: it was not programmed.\n");
      return 0;
    }
    // Neither a firmware nor the boot ROM answered.
    Facts().startup = "no-answer";
    return ProgramAfterHandOver(port, ops, bootWritten);
  }
  if (bootWritten) *bootWritten = written;
  char elapsed[32];
  ElapsedTimeText(start, elapsed);
  ConsolePrintf("\nTime : %s.\n", elapsed);
  // A card whose programming failed is blank or half written: identifying it would only
  // wait out every time-out, and "just updated" would claim what did not happen.
  return written ? 2 : 0;
}

int ProgramBlankCard(LSerie& port, CardOps& ops, bool* bootWritten) {
  ConsoleWrite("\nFlash is not programmed (BOOT MODE).");
  return ProgramFromBootRom(port, ops, bootWritten);
}

// --port's port, or else Updater.ini's; `shown` is the name the messages give.
bool ChooseLinkPort(char* name, size_t capacity, std::string& shown) {
  const std::string& given = RunOptions().port;
  if (given.empty()) {
    if (!ReadComPort(name, capacity)) return false;
    shown = name;
    Facts().portGiven = shown;
    return true;
  }
  Facts().portGiven = given;
  const std::string resolved = ResolvePortName(given);
  // A COMn typed in lower case is shown as opened; a path or serial number as typed.
  std::string upper = given;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  shown = upper == resolved ? resolved : given;
  if (resolved.empty() || resolved.size() >= capacity) {
    ConsolePrintf("\nCannot open the %s", shown.c_str());
    return false;
  }
  std::memcpy(name, resolved.c_str(), resolved.size() + 1);
  return true;
}

}  // namespace

bool ReadComPort(char* portName, size_t capacity) {
  if (!portName || capacity == 0) return false;
  portName[0] = '\0';
  Ini ini;
  ini.SetFileName(kIniFileName);
  char value[Ini::kValueSize];
  if (!ini.GetField("Setup", "comport", value, sizeof value)) {
    ConsoleWrite("\nUnable to get the comport from the ini file.");
    if (!FileExists(kIniFileName)) {
      std::error_code error;
      const std::string folder = std::filesystem::current_path(error).string();
      ConsoleErrorf("\nThere is no %s in %s.\n", kIniFileName, error ? "the working folder" : folder.c_str());
    }
    return false;
  }
  char upper[Ini::kValueSize];
  ToUpperCopyN(value, upper, sizeof upper);
  if (std::strncmp(upper, "COM", 3) != 0) {
    ConsoleWrite("\nThe com port must be COMXX");
    return false;
  }
  const size_t length = std::strlen(upper);
  if (length > LSerie::kMaxPortName || length >= capacity) {
    ConsolePrintf("\nThe com port name %s is too long (%d characters at most).", upper,
                  static_cast<int>(LSerie::kMaxPortName));
    return false;
  }
  std::memcpy(portName, upper, length + 1);
  return true;
}

bool CheckUsbBridge(LSerie& port) {
  uint8_t part = 0;
  if (BridgePartNumber(port, &part) != 0) {
    ConsoleWrite("\nUsb device : not found.");
    ConsoleWrite("\nPlease Make Sure the Device is connected and powered.\r");
    ConsoleWrite(
        "\nIf you still get this message please update the virtual com driver with the "
        "application: CP210x_VCP_Win_XP_S2K3_Vista_7.exe from the release directory.");
    return false;
  }
  Facts().bridgePart = part;
  switch (part) {
    case 1: ConsoleWrite("\nUsb device : CP2101."); break;
    case 2: ConsoleWrite("\nUsb device : CP2102."); break;
    case 3: ConsoleWrite("\nUsb device : CP2103."); break;
    default: ConsoleWrite("\nUsb device : Unknown."); break;
  }
  return true;
}

bool CheckUsbBridge(Program& program) { return CheckUsbBridge(program.serie); }

int StartLink(LSerie& port, CardOps& ops, bool* bootWritten) {
  return StartLink(port, ops, bootWritten, LinkMode::Update);
}

int StartLink(LSerie& port, CardOps& ops, bool* bootWritten, LinkMode mode) {
  if (bootWritten) *bootWritten = false;
  char name[LSerie::kMaxPortName + 1];
  std::string shown;
  if (!ChooseLinkPort(name, sizeof name, shown)) return 0;
  if (!port.Open8N1(name, kLinkBaud)) {
    ConsolePrintf("\nCannot open the %s", shown.c_str());
    return 0;
  }
  Facts().portOpened = std::string(name);
  port.SetTimeout(kReadTimeoutMs);
  ConsolePrintf("\nSuccessfully open the com port %s", shown.c_str());
  port.SetRts(0);
  port.SetDtr(0);
  ConsoleWrite("\nWait...");
  {
    WaitNote note("the card to settle");
    Delay(kSettleMs);
  }
  // A stop in the wait is no missing bridge.
  if (InterruptRequested()) return 0;
  if (!CheckUsbBridge(port)) return 0;
  if (BridgeWriteLatch(port, kBothLines, kBothLines) != 0) ConsoleWrite("\nCommand to GPIO failed");
  OpenJournalAtStartUp(port, mode == LinkMode::Look);

  const uint32_t length = ProbeCard(port);
  Facts().startup = length >= kFirmwareAnswer ? "firmware" : length > 0 ? "boot-program" : "blank";
  if (length >= kFirmwareAnswer) {
    ConsoleWrite("\nFlash already programmed...Updating firmware");
    // A Micro image stopped half-way may start and answer over what is missing.
    if (mode == LinkMode::Update && JournalRewritesMicro()) return ProgramFromBootRom(port, ops, bootWritten);
    return 1;
  }
  if (length > 0) {
    // A kernel of the stopped programming may still be answering: the boot ROM is entered anew.
    if (mode == LinkMode::Update && JournalRewritesMicro()) return ProgramFromBootRom(port, ops, bootWritten);
    ConsoleWrite("\nThe BOOT program needs to be reboot  -> Please reboot the card and try again");
    return 0;
  }
  if (mode == LinkMode::Look) {
    ConsoleWrite("\nFlash is not programmed (BOOT MODE).");
    return kLinkBlank;
  }
  JournalRewritesMicro();
  return ProgramBlankCard(port, ops, bootWritten);
}

int StartLink(Program& program, bool* bootWritten) {
  ProgramOps ops(program);
  return StartLink(program.serie, ops, bootWritten);
}
