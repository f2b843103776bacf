// The package judged before the card is touched: every file an update would write goes
// through the checks its programmer makes.
#pragma once
#include <cstdint>
#include <string>

// Why the programmer of component `target` would refuse the file at `path`, as it prints
// it; empty when the file is accepted.
std::string JudgeComponentFile(uint8_t target, const char* path);
