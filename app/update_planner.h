// Decides, component by component, what to write, and calls the programmers.
#pragma once
#include <cstdint>

struct Program;
class Versioning;

int CheckDeviceVersion(uint8_t number, const Versioning* cardVersion);
// True when every programmer that ran succeeded (and the card could be asked what was needed).
bool RunUpdateCheck(Program& program);
