#include "tests/support/capture_console.h"

CaptureConsole::CaptureConsole() : previous_(SetConsoleSink(this)) {}

CaptureConsole::~CaptureConsole() { SetConsoleSink(previous_); }

int CaptureConsole::Key() {
  ++keyReads;
  if (keys_.empty()) return -1;
  const int k = keys_.front();
  keys_.pop_front();
  return k;
}

void CaptureConsole::PushKeys(const std::string& keys) {
  for (char c : keys) keys_.push_back(static_cast<unsigned char>(c));
}
