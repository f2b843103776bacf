// --log: the console output in a file, each line stamped with the seconds since the start.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "record/console_lines.h"

class RunLog : public ConsoleLines {
public:
  RunLog() = default;
  ~RunLog() override;
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Creates or empties the file and starts the clock; false when it cannot be written.
  bool Open(const std::string& path);
  // The open line, then the file closed. Safe to call twice.
  void Close();

protected:
  void Line(const std::string& text, uint32_t tick) override;

private:
  std::FILE* file_ = nullptr;
  uint32_t start_ = 0;
};
