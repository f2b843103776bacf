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
bool RunUpdateCheck(CardOps& ops);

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
