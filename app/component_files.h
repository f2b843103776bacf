// The package judged before the card is touched: every file an update would write goes
// through the checks its programmer makes. The run and the package check share it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FileFinding {
  std::string printed;  // as the run prints it
  std::string line;     // one line without line ends, for the package check
};

// Every reason the programmer of component `target` has to refuse the file at `path`
// or the files it needs with it (kernels, ISP driver); empty when all are accepted.
std::vector<FileFinding> ComponentFileFindings(uint8_t target, const char* path);

// The first of them as the run prints it; empty when the file is accepted.
std::string JudgeComponentFile(uint8_t target, const char* path);

// A programmer's text on one line: its line breaks become blanks.
std::string OneLine(const std::string& text);
