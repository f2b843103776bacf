// The program's name and version as its texts and records give them.
#pragma once
#include <string>

// "updater" on Linux, "Updater" on Windows.
const char* ProgramName();
// "Updater 1.20 (Linux x86_64, built 2026-12-31)".
std::string VersionText();
