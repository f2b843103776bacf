#include "record/run_log.h"

#include "core/tick.h"

RunLog::~RunLog() { Close(); }

bool RunLog::Open(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  start_ = GetTick();
  return file_ != nullptr;
}

void RunLog::Close() {
  if (!file_) return;
  Finish();
  std::fclose(file_);
  file_ = nullptr;
}

// Each line is flushed: a run that is killed keeps its log up to its last line.
void RunLog::Line(const std::string& text, uint32_t tick) {
  if (!file_) return;
  const double seconds = static_cast<uint32_t>(tick - start_) / 1000.0;
  std::fprintf(file_, "[%8.3f] %s\n", seconds, text.c_str());
  std::fflush(file_);
}
