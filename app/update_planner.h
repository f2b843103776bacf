// Decides, component by component, what to write, and calls the programmers.
#pragma once
#include <cstdint>
#include <string>

struct Program;
class CardOps;
class Versioning;

// 0 update needed, 1 up to date, -1 no usable configured version, -2 bad number or no version.
int CheckDeviceVersion(uint8_t number, const Versioning* cardVersion);
// True when every programmer that ran succeeded, and every component the run was asked
// to check could be checked and, when found outdated, had its file.
bool RunUpdateCheck(Program& program);
// `microWrittenAtStartUp`: the start-up programmed the Micro from the boot ROM, so a
// refusal says that it alone was written.
bool RunUpdateCheck(CardOps& ops, bool microWrittenAtStartUp = false);

// Before the start-up programs a blank card from its boot ROM: the package's mistakes that
// can be told without the card's versions, printed with their refusal; true when refused.
bool RefusePackageBeforeBootRom(CardOps& ops);

constexpr const char* kNothingWrittenText = "\nNothing was written to the card.";
constexpr const char* kOnlyMicroWrittenText = "\nOnly the Micro was written to the card.";

// What the update check would do, printed, and nothing written: everything it reads and
// decides, then one "Plan:" line per component. Its result as RunUpdateCheck's would be
// before any programmer ran.
bool RunPlanCheck(CardOps& ops);

enum class Decision { Write, UpToDate, NoFile, NotForCardType, NotWritten, WrittenAtStartUp };
struct ComponentPlan {
  uint8_t number;
  Decision decision;
  std::string path;  // the file to write, for Write
};
