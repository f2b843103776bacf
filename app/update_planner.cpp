#include "app/update_planner.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/card_ops.h"
#include "app/component_files.h"
#include "app/journal_ops.h"
#include "app/options.h"
#include "app/program.h"
#include "config/card_models.h"
#include "config/ini.h"
#include "config/ini_names.h"
#include "config/updater_ini.h"
#include "config/versioning.h"
#include "core/console.h"
#include "core/interrupt.h"
#include "core/text_parse.h"
#include "micro/micro_pgm.h"
#include "record/run_facts.h"

namespace {

constexpr size_t kVersionTextSize = 64;

struct Component {
  uint8_t number;
  uint16_t force;
  bool mark;
  bool outdated;   // the version check asked for it
  bool unchecked;  // not forced, and Updater.ini gives no usable version to check it by
  char path[kPathSize];
  bool upToDate = false;
  bool noFile = false;   // looked for and not found
  bool refused = false;  // due or forced, in the package, and its file not found
};

// The texts of one component, as the planner prints them.
struct Texts {
  const char* unreadable;
  const char* outdated;
  const char* upToDate;
  const char* looking;
  const char* missing;
};

const Texts kMicroTexts = {"\nUnable to get the MICRO version", "\nThe micro need to be updated.",
                           "\nThe Micro firmware is up to date.", "\nLooking for MICRO update file.",
                           "\nThe MICRO update file cannot be retrieved or opened."};
const Texts kDevice1Texts = {"\nUnable to get the device1 version", "\nThe device 1 need to be updated.",
                             "\nThe device 1 is up to date.", "\nLooking for Device1 update file.",
                             "\nThe Device1 update file cannot be retrieved or opened."};
const Texts kDevice5Texts = {"\nUnable to get the device5 version", "\nThe device 5 need to be updated.",
                             "\nThe device 5 is up to date.", "\nLooking for Device5 update file.",
                             "\nThe Device5 update file cannot be retrieved or opened."};
const Texts kFpgaTexts = {"\nUnable to get the FPGA version", "\nThe FPGA need to be updated.",
                          "\nThe FPGA bitstream is up to date.", "\nLooking for FPGA update file.",
                          "\nThe FPGA update file cannot be retrieved or opened."};
const Texts kEdidTexts = {"", "", "", "\nLooking for EDID update file.",
                          "\nThe EDID update file cannot be retrieved or opened."};

const Texts& TextsOf(uint8_t number) {
  switch (number) {
    case kTargetMicro: return kMicroTexts;
    case kTargetDevice1: return kDevice1Texts;
    case kTargetDevice5: return kDevice5Texts;
    case kTargetFpga: return kFpgaTexts;
    default: return kEdidTexts;
  }
}

// A missing entry counts as forced; a text that does not begin with a digit as not forced,
// and so does one too long to read: it is there, and forcing is what it would have to ask.
uint16_t ReadForce(Ini& ini, uint8_t number, bool quiet = false) {
  char value[Ini::kValueSize];
  bool tooLong = false;
  if (!ini.GetField("Force Update", ComponentKey(number), value, sizeof value, &tooLong)) {
    if (!tooLong) return 1;
    if (!quiet)
      ConsoleErrorf("[Force Update] %s: value too long, counted as 0 (not forced)\n", ComponentKey(number));
    return 0;
  }
  uint16_t force = 0;
  ParseDecimal16(&force, value);
  return force;
}

// False when the card's text could not be read for a component the run had to check
// and no file can repair it. A half-written image answers with a version that does
// not parse: its file is written, or the card stays broken until the settings change.
bool CheckComponent(Component& c, const char* cardText, const Texts& texts, bool writable = true) {
  Versioning card;
  if (!card.Parse(cardText)) {
    ConsoleWrite(texts.unreadable);
    if (c.force != 0) return true;
    char path[kPathSize];
    if (!writable || !FindFirmwareFile(c.number, path)) return false;
    ConsoleWrite("\nIt will be written from its file.");
    c.mark = true;
    c.outdated = true;
    return true;
  }
  const int verdict = CheckDeviceVersion(c.number, &card);
  if (verdict == 0) {
    ConsoleWrite(texts.outdated);
    c.mark = true;
    c.outdated = true;
  } else if (verdict == 1) {
    ConsoleWrite(texts.upToDate);
    c.upToDate = true;
  } else if (c.force == 0) {
    // A run that checked nothing must not pass for one that found everything up to date.
    c.unchecked = true;
    return false;
  }
  return true;
}

// False when the component needed an update and its file is missing.
bool LookUp(Component& c, const Texts& texts) {
  c.mark = true;
  ConsoleWrite(texts.looking);
  if (FindFirmwareFile(c.number, c.path)) {
    ConsolePrintf("\nFound %s.", c.path);
    return true;
  }
  ConsoleWrite(texts.missing);
  c.mark = false;
  c.noFile = true;
  // A component the package carries but cannot deliver: writing the rest would leave
  // the card half updated.
  c.refused = ComponentInPackage(c.number);
  return !c.outdated;
}

struct Plan {
  Component micro{kTargetMicro, 0, false, false, false, {}, false, false};
  Component device1{kTargetDevice1, 0, false, false, false, {}, false, false};
  Component device5{kTargetDevice5, 0, false, false, false, {}, false, false};
  Component fpga{kTargetFpga, 0, false, false, false, {}, false, false};
  Component edid{kTargetEdid, 0, false, false, false, {}, false, false};
  int cardType = kCardUnknown;
};

bool CheckCardVersions(CardOps& ops, Plan& plan) {
  if (plan.device1.force != 0 && plan.device5.force != 0 && plan.micro.force != 0) return true;
  char micro[kVersionTextSize] = {};
  char device1[kVersionTextSize] = {};
  char device5[kVersionTextSize] = {};
  if (!ops.QueryVersions(micro, device1, device5)) {
    ConsoleWrite("\nUnable to communicate with the Micro.");
    return false;
  }
  ConsolePrintf("\nMicro Version: %s", micro);
  ConsolePrintf("\nDevice1 Version: %s", device1);
  ConsolePrintf("\nDevice5 Version: %s", device5);
  bool ok = CheckComponent(plan.device1, device1, kDevice1Texts);
  ok = CheckComponent(plan.device5, device5, kDevice5Texts) && ok;
  // After the start-up's boot-mode programming the Micro is not written again.
  ok = CheckComponent(plan.micro, micro, kMicroTexts, !MicroBootProgrammed) && ok;
  return ok;
}

bool CheckFpgaVersion(CardOps& ops, Plan& plan) {
  if (plan.fpga.force != 0) return true;
  char fpga[kVersionTextSize] = {};
  if (!ops.QueryFpgaVersion(fpga)) return false;
  ConsolePrintf("\nFPGA Version: %s\n", fpga);
  return CheckComponent(plan.fpga, fpga, kFpgaTexts);
}

std::string UncheckedText(uint8_t number) {
  return std::string("\nUpdater.ini gives no usable version for ") + ComponentKey(number) +
         ": it was not checked.";
}

// A configured version that cannot be read is the package's mistake, whatever the card says.
void ReportUnchecked(Plan& plan) {
  for (Component* c : {&plan.device1, &plan.device5, &plan.micro, &plan.fpga}) {
    const bool written = c->number != kTargetMicro || !MicroBootProgrammed;
    if (c->force == 0 && written && !ConfiguredVersionUsable(c->number)) c->unchecked = true;
    if (c->unchecked) ConsoleWrite(UncheckedText(c->number).c_str());
  }
}

bool LookUpFiles(Plan& plan) {
  bool ok = true;
  if ((plan.micro.mark || plan.micro.force != 0) && !MicroBootProgrammed) {
    ok = LookUp(plan.micro, kMicroTexts) && ok;
  }
  if (plan.device1.mark || plan.device1.force != 0) ok = LookUp(plan.device1, kDevice1Texts) && ok;
  if (plan.device5.mark || plan.device5.force != 0) ok = LookUp(plan.device5, kDevice5Texts) && ok;
  if (plan.fpga.mark || plan.fpga.force != 0) ok = LookUp(plan.fpga, kFpgaTexts) && ok;
  // The EDID has no version check: only forced, and only for its card type.
  if (plan.edid.force != 0 && CardTakesEdid(plan.cardType)) {
    ok = LookUp(plan.edid, kEdidTexts) && ok;
  } else {
    plan.edid.mark = false;
  }
  return ok;
}

bool g_microWrittenAtStartUp = false;

// The refusal's lines go to the record in the order the console shows them.
void PrintNothingWritten() {
  const char* text = g_microWrittenAtStartUp ? kOnlyMicroWrittenText : kNothingWrittenText;
  ConsoleWrite(text);
  NotePackageRefusal(text);
  Facts().failedStep = "package";
}

// The near misses of Updater.ini's names: what the reader takes as missing was meant.
bool ReportNearMisses() {
  bool any = false;
  for (const IniNameFinding& f : IniNameFindings(kIniFileName)) {
    if (!f.nearMiss) continue;
    ConsolePrintf("\nUpdater.ini: %s", f.text.c_str());
    NotePackageRefusal("Updater.ini: " + f.text);
    any = true;
  }
  return any;
}

// Every component the run would have written, and every one the package failed, is
// recorded as refused, each with its own reason when it has one.
void NoteRefusedComponents(const Plan& plan, const std::vector<std::pair<uint8_t, std::string>>& reasons) {
  for (const Component* c : {&plan.micro, &plan.device1, &plan.device5, &plan.fpga, &plan.edid}) {
    std::string why;
    for (const auto& r : reasons) {
      if (r.first == c->number && why.empty()) why = r.second;
    }
    if (!c->mark && why.empty()) continue;
    if (c->number == kTargetMicro && MicroBootProgrammed) continue;
    ComponentFacts& f = ComponentOf(c->number);
    f.result = "refused";
    f.message = OneLine(why.empty() ? Facts().refusals.front() : why);
  }
}

// Every file is judged before the first is written: a file refused half-way would leave
// the card with a mix of old and new firmware.
bool JudgeFiles(CardOps& ops, const Plan& plan) {
  std::vector<std::pair<uint8_t, std::string>> reasons;
  for (const Component* c : {&plan.device1, &plan.device5, &plan.micro, &plan.fpga}) {
    if (c->unchecked) reasons.emplace_back(c->number, UncheckedText(c->number));
  }
  for (const Component* c : {&plan.micro, &plan.device1, &plan.device5, &plan.fpga, &plan.edid}) {
    if (c->refused) reasons.emplace_back(c->number, TextsOf(c->number).missing);
  }
  for (const auto& r : reasons) NotePackageRefusal(r.second);
  const bool nearMiss = ReportNearMisses();
  if (reasons.empty() && !nearMiss) {
    const bool micro = plan.micro.mark && !MicroBootProgrammed;
    const Component* order[] = {micro ? &plan.micro : nullptr, &plan.device1, &plan.device5, &plan.fpga,
                                &plan.edid};
    for (const Component* c : order) {
      if (!c || !c->mark) continue;
      const std::string refusal = ops.JudgeFile(c->number, c->path);
      if (!refusal.empty()) {
        ConsoleWrite(refusal.c_str());
        NotePackageRefusal(refusal);
        reasons.emplace_back(c->number, refusal);
        break;
      }
    }
    if (reasons.empty()) return true;
  }
  PrintNothingWritten();
  NoteRefusedComponents(plan, reasons);
  return false;
}

// With --verify, the image just written is read back: the card's own write answers
// do not prove what its flash holds.
bool ProgramVxp(CardOps& ops, uint16_t device, const char* path) {
  if (!ops.ProgramDevice(device, path)) return false;
  if (!RunOptions().verify) return true;
  ConsolePrintf("\nReading back device%d.", static_cast<int>(device));
  int32_t mismatches = 0;
  return ops.VerifyDevice(device, path, &mismatches) == 0 && mismatches == 0;
}

// Components after a stop are not started; after one that the card fell silent in, the
// rest are tried only when the card still answers.
bool RunProgrammers(CardOps& ops, Plan& plan) {
  std::vector<const Component*> due;
  if (plan.micro.mark && !MicroBootProgrammed) due.push_back(&plan.micro);
  for (const Component* c : {&plan.device1, &plan.device5, &plan.fpga, &plan.edid}) {
    if (c->mark) due.push_back(c);
  }
  bool ok = true;
  bool cardGone = false;
  std::string notTried;
  for (const Component* c : due) {
    if (InterruptRequested()) {
      ComponentOf(c->number).result = kNotStarted;
      continue;
    }
    if (cardGone) {
      ComponentOf(c->number).result = kNotTried;
      notTried += std::string(notTried.empty() ? "" : ", ") + ComponentKey(c->number);
      ok = false;
      continue;
    }
    bool done = false;
    switch (c->number) {
      case kTargetMicro: done = ops.UpdateMicro(c->path); break;
      case kTargetDevice1: done = ProgramVxp(ops, 1, c->path); break;
      case kTargetDevice5: done = ProgramVxp(ops, 5, c->path); break;
      case kTargetFpga: done = ops.ProgramFpga(c->path); break;
      default: done = ops.ProgramEdid(c->path); break;
    }
    ok = done && ok;
    if (!done && ops.FellSilent() && !RunStopping()) cardGone = !ops.CardAnswers();
  }
  if (!notTried.empty()) ConsoleErrorf("The card does not answer: %s not tried.\n", notTried.c_str());
  return ok;
}

// What the update check reads and decides, up to its file lookups.
bool Decide(CardOps& ops, Plan& plan) {
  Ini ini;
  ini.SetFileName(kIniFileName);
  plan.cardType = ReadCardType();
  plan.device1.force = ReadForce(ini, kTargetDevice1);
  plan.device5.force = ReadForce(ini, kTargetDevice5);
  plan.fpga.force = ReadForce(ini, kTargetFpga);
  plan.micro.force = ReadForce(ini, kTargetMicro);
  plan.edid.force = CardTakesEdid(plan.cardType) ? ReadForce(ini, kTargetEdid) : 0;
  // A transfer the journal holds unfinished is written whatever the card reports.
  for (Component* c : {&plan.device1, &plan.device5, &plan.fpga}) {
    if (JournalRewrites(c->number)) c->force = 1;
  }

  bool ok = CheckCardVersions(ops, plan);
  ok = CheckFpgaVersion(ops, plan) && ok;
  ReportUnchecked(plan);
  return LookUpFiles(plan) && ok;
}

ComponentPlan DecisionOf(const Component& c, int cardType) {
  ComponentPlan p{c.number, Decision::NotWritten, ""};
  if (c.number == kTargetMicro && MicroBootProgrammed) {
    p.decision = Decision::WrittenAtStartUp;
  } else if (c.mark) {
    p.decision = Decision::Write;
    p.path = c.path;
  } else if (c.number == kTargetEdid && !CardTakesEdid(cardType)) {
    p.decision = Decision::NotForCardType;
  } else if (c.noFile) {
    p.decision = Decision::NoFile;
  } else if (c.upToDate) {
    p.decision = Decision::UpToDate;
  }
  return p;
}

std::vector<ComponentPlan> Decisions(const Plan& plan) {
  std::vector<ComponentPlan> out;
  for (const Component* c : {&plan.micro, &plan.device1, &plan.device5, &plan.fpga, &plan.edid}) {
    out.push_back(DecisionOf(*c, plan.cardType));
  }
  return out;
}

const char* DecisionName(Decision d) {
  switch (d) {
    case Decision::Write: return "write";
    case Decision::UpToDate: return "up-to-date";
    case Decision::NoFile: return "no-file";
    case Decision::NotForCardType: return "not-for-card-type";
    case Decision::WrittenAtStartUp: return "boot-rom";
    case Decision::NotWritten: break;
  }
  return "not-written";
}

std::vector<ComponentPlan> NoteDecisions(const Plan& plan) {
  std::vector<ComponentPlan> decisions = Decisions(plan);
  for (const ComponentPlan& c : decisions) {
    // The start-up's boot-ROM programming has its own entry.
    if (c.decision == Decision::WrittenAtStartUp) continue;
    ComponentFacts& f = ComponentOf(c.number);
    f.decision = DecisionName(c.decision);
    f.path = c.path;
  }
  return decisions;
}

}  // namespace

bool RefusePackageBeforeBootRom(CardOps& ops) {
  g_microWrittenAtStartUp = false;
  Ini ini;
  ini.SetFileName(kIniFileName);
  const int cardType = ReadCardType();
  bool refused = false;
  // The Micro's own files are judged by its programmer; its version as for any card.
  for (uint8_t number : {kTargetMicro, kTargetDevice1, kTargetDevice5, kTargetFpga, kTargetEdid}) {
    if (!ComponentInPackage(number)) continue;
    const bool edid = number == kTargetEdid;
    const uint16_t force = edid && !CardTakesEdid(cardType) ? 0 : ReadForce(ini, number, true);
    if (edid && force == 0) continue;
    if (!edid && force == 0 && !ConfiguredVersionUsable(number)) {
      ConsoleWrite(UncheckedText(number).c_str());
      NotePackageRefusal(UncheckedText(number));
      refused = true;
      continue;
    }
    if (number == kTargetMicro) continue;
    // A card whose versions cannot be read gets every file the package names.
    char path[kPathSize];
    const bool found = FindFirmwareFile(number, path);
    if (path[0] == '\0') continue;
    if (!found) {
      ConsoleWrite(TextsOf(number).missing);
      NotePackageRefusal(TextsOf(number).missing);
      refused = true;
      continue;
    }
    const std::string refusal = ops.JudgeFile(number, path);
    if (!refusal.empty()) {
      ConsoleWrite(refusal.c_str());
      NotePackageRefusal(refusal);
      refused = true;
    }
  }
  refused = ReportNearMisses() || refused;
  if (refused) PrintNothingWritten();
  return refused;
}

int CheckDeviceVersion(uint8_t number, const Versioning* cardVersion) {
  if (!cardVersion) return -2;
  const char* key = ComponentKey(number);
  if (!key) return -2;
  Ini ini;
  ini.SetFileName(kIniFileName);
  char value[Ini::kValueSize];
  Versioning configured;
  if (!ini.GetField("Device Version", key, value, sizeof value) || !configured.Parse(value)) {
    return -1;
  }
  return Compare(&configured, cardVersion) == 1 ? 0 : 1;
}

bool RunUpdateCheck(CardOps& ops, bool microWrittenAtStartUp) {
  g_microWrittenAtStartUp = microWrittenAtStartUp;
  Plan plan;
  bool ok = Decide(ops, plan);
  NoteDecisions(plan);
  if (!JudgeFiles(ops, plan)) return false;
  return RunProgrammers(ops, plan) && ok;
}

bool RunPlanCheck(CardOps& ops) {
  g_microWrittenAtStartUp = false;
  Plan plan;
  const bool ok = Decide(ops, plan);
  const std::vector<ComponentPlan> decisions = NoteDecisions(plan);
  if (!JudgeFiles(ops, plan)) return false;
  for (const ComponentPlan& c : decisions) {
    const char* key = ComponentKey(c.number);
    switch (c.decision) {
      case Decision::Write: ConsolePrintf("\nPlan: %s will be written from %s.", key, c.path.c_str()); break;
      case Decision::UpToDate: ConsolePrintf("\nPlan: %s is up to date.", key); break;
      case Decision::NoFile: ConsolePrintf("\nPlan: %s has no file.", key); break;
      case Decision::NotForCardType:
        ConsolePrintf("\nPlan: %s is not written for this card type.", key);
        break;
      case Decision::WrittenAtStartUp:
      case Decision::NotWritten: ConsolePrintf("\nPlan: %s is not written.", key); break;
    }
  }
  return ok;
}

bool RunUpdateCheck(Program& program) {
  ProgramOps ops(program);
  return RunUpdateCheck(ops);
}
