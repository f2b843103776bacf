// The section and key names of Updater.ini that the program knows, and the names of a
// file that it does not, each with the known name it most resembles.
#pragma once
#include <string>
#include <vector>

// One line per unknown section or key, in file order, without a line end, e.g.
// "[Device Versions]: unknown section; did you mean [Device Version]?".
// A missing or unreadable file gives none (its readers report it).
std::vector<std::string> UnknownIniNames(const char* fileName);

struct IniNameFinding {
  std::string text;  // as UnknownIniNames gives it
  // A known name was meant: what the reader takes as missing is a mistake, not an extra.
  bool nearMiss = false;
};
std::vector<IniNameFinding> IniNameFindings(const char* fileName);
