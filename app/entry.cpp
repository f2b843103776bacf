#include "app/entry.h"

#include <cstdint>
#include <string>

#include "app/banner.h"
#include "app/card_ops.h"
#include "app/dispatch.h"
#include "app/journal_ops.h"
#include "app/look_commands.h"
#include "app/recording_ops.h"
#include "app/start_link.h"
#include "app/update_planner.h"
#include "app/verdict.h"
#include "config/card_models.h"
#include "config/ini_names.h"
#include "config/updater_ini.h"
#include "core/console.h"
#include "core/delay.h"
#include "core/interrupt.h"
#include "core/text_parse.h"
#include "link/bridge.h"
#include "link/lserie.h"
#include "micro/micro_pgm.h"
#include "record/run_facts.h"

namespace {

constexpr int kIdentifyAttempts = 15;
constexpr size_t kFirmwareTextSize = 64;

// The accepted card type, or 0 when the card cannot be used.
int IdentifyAndCheck(CardOps& ops, char* firmwareVersion) {
  int32_t cardVersion = 0;
  int type = kCardNoCommunication;
  for (int i = 0; i < kIdentifyAttempts; ++i) {
    type = ops.IdentifyCard(&cardVersion, firmwareVersion);
    if (type != kCardUnknown && type != kCardNoCommunication) break;
    if (RunStopping()) return 0;
  }
  if (type == kCardUnknown) {
    ConsoleWrite("\nError : The card model is unknown the updater cannot be executed.\n");
    return 0;
  }
  if (type == kCardNoCommunication) {
    ConsoleWrite("\nError : The Micro does not respond.\n");
    return 0;
  }
  const int configured = ReadCardType();
  Facts().configuredType = configured;
  Facts().step = "card-type";
  if (!SameCardGroup(type, configured)) {
    ConsoleWrite("\nError wrong card type for that updater.\n");
    return 0;
  }
  return type;
}

void NoteCommand(int argc, const char* const* argv) {
  CommandFacts c;
  char word[108];
  c.word = ToUpperCopyN(argv[1], word, sizeof word) ? word : argv[1];
  if (argc >= 3) c.argument = std::string(argv[2]);
  Facts().command = c;
}

int NoteCommandResult(int status) {
  if (Facts().command)
    Facts().command->result = status == kExitSuccess ? "ok" : status == kExitUsage ? "usage" : "failed";
  return status;
}

// False when the bridge refused the reset and the port proved gone: a port lost after
// the last answer shows only here.
bool ResetCard(LSerie& port) {
  ConsoleWrite("\nReset Device.\n");
  {
    WaitNote note("the card's reset");
    Delay(5000);
  }
  if (DriveLines(port, kPulseReset, nullptr)) return true;
  // One short read tells a gone port from a bridge that is merely missing.
  constexpr uint32_t kGoneProbeMs = 10;
  uint8_t byte = 0;
  if (port.SetTimeout(kGoneProbeMs)) port.Read(1, &byte, 0);
  return !port.Lost();
}

// The first step told to have failed keeps its name.
int FailedStep(const std::string& step) {
  if (Facts().failedStep.empty()) Facts().failedStep = step;
  return kExitFailure;
}

int PortLost(LSerie& port) {
  ConsolePrintf("\nThe com port %s was lost: %s.", port.PortName().c_str(), port.LostReason().c_str());
  return FailedStep("port");
}

// From the link start-up to the end of the action; sets `commandRan` when a command ran.
int RunCard(LSerie& port, CardOps& ops, int argc, const char* const* argv, bool& commandRan) {
  bool bootWritten = false;
  if (argc >= 2) NoteCommand(argc, argv);
  // INFO and PLAN leave the card as it is, whatever they find: no reset on any path.
  const bool look = argc >= 2 && IsLookCommand(argv[1]);
  if (look) commandRan = true;
  Facts().step = "start-up";
  const int link = StartLink(port, ops, &bootWritten, look ? LinkMode::Look : LinkMode::Update);
  Facts().startLink = link;
  if (link == kLinkBlank) return NoteCommandResult(PlanBlankCard(argv[1]));
  if (link == 0) return FailedStep("start-up");
  if (link == 2) ConsoleWrite("\nThe firmware was just updated.\n");
  bool ok = link != 2 || bootWritten;

  char firmwareVersion[kFirmwareTextSize] = {};
  Facts().step = "identification";
  const int type = IdentifyAndCheck(ops, firmwareVersion);
  if (type == 0) return FailedStep(Facts().step);
  firmwareVersion[kFirmwareTextSize - 1] = '\0';
  PrintBanner(type, firmwareVersion);

  if (argc < 2) {
    Facts().step = "update-check";
    ok = RunUpdateCheck(ops, link == 2 && bootWritten) && ok;
    return ok ? kExitSuccess : FailedStep("update-check");
  }
  commandRan = true;
  Facts().step = "command";
  const int status = NoteCommandResult(DispatchCommand(ops, argc, argv));
  if (status != kExitSuccess) FailedStep("command");
  return (status == kExitSuccess && !ok) ? kExitFailure : status;
}

// Whatever the run was doing, the card is left to start from its flash at its next
// power-up: the reset line released, the boot line not selecting the boot ROM.
int EndInterrupted(LSerie& port) {
  PortBackend* backend = port.Backend();
  if (backend && !port.Lost()) backend->BridgeWriteLatch(kBothLines, kBothLines);
  port.Close();
  ConsoleFlush();
  // Only a stop in the middle of a transfer can leave half an image.
  ConsoleWrite(StoppedInTransfer()
                   ? "\nInterrupted: the card may hold an incomplete image; run the update again."
                   : "\nInterrupted: nothing was being written to the card.");
  ConsoleFlush();
  PrintVerdict(kExitInterrupted, true, "");
  RunInterruptHooks();
  return kExitInterrupted;
}

}  // namespace

int RunEntry(LSerie& port, CardOps& cardOps, int argc, const char* const* argv) {
  MicroBootProgrammed = false;
  ResetFacts();
  ForgetVerdict();
  ForgetStoppedTransfer();
  FailureWatch failures;
  RecordingOps recording(cardOps, port);
  JournalOps ops(recording, port);
  CloseJournal();
  // A misspelt name is read as missing: said on standard error, standard output unchanged.
  for (const std::string& line : UnknownIniNames(kIniFileName)) ConsoleErrorf("%s\n", line.c_str());
  // Read leniently, the decision unchanged: said once.
  for (const std::string& line : VersionTextNotes()) ConsoleErrorf("%s\n", line.c_str());
  bool commandRan = false;
  int status = RunCard(port, ops, argc, argv, commandRan);
  CloseJournal();
  if (InterruptRequested()) return EndInterrupted(port);
  if (port.Lost()) {
    // The card cannot be reached any more: no reset, no wait for one.
    status = PortLost(port);
  } else if (!commandRan) {
    Facts().step = "reset";
    const bool reset = ResetCard(port);
    if (InterruptRequested()) return EndInterrupted(port);
    if (!reset) status = PortLost(port);
  }
  port.Close();
  ConsoleWrite("\nCom port closed.\n");
  ConsoleWrite("\nExit updater.\n");
  PrintVerdict(status, false, failures.Last());
  // The shell's PAUSE would run a command line: a prompt and one key instead. The run
  // is over by then: a Ctrl-C here only ends the wait.
  PauseForKey();
  return status;
}

int RunEntry(Program& program, int argc, const char* const* argv) {
  ProgramOps ops(program);
  return RunEntry(program.serie, ops, argc, argv);
}
