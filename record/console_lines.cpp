#include "record/console_lines.h"

#include <cctype>
#include <cstdlib>

#include "core/tick.h"

namespace {
bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }
}  // namespace

double ProgressPercent(const std::string& text) {
  const size_t sign = text.find('%');
  if (sign == std::string::npos) return -1;
  size_t end = sign;
  while (end > 0 && text[end - 1] == ' ') --end;
  size_t begin = end;
  while (begin > 0 && (std::isdigit(static_cast<unsigned char>(text[begin - 1])) || text[begin - 1] == '.'))
    --begin;
  if (begin == end) return -1;
  return std::strtod(text.substr(begin, end - begin).c_str(), nullptr);
}

void ConsoleLines::Seen(const char* text, size_t n, bool) {
  for (size_t i = 0; i < n; ++i) {
    if (text[i] == '\n') {
      End();
    } else if (text[i] == '\r') {
      Rewrite();
    } else {
      if (current_.empty()) {
        currentTick_ = GetTick();
        LineBegins();
      }
      current_ += text[i];
    }
  }
}

void ConsoleLines::Rewrite() {
  if (!Blank(current_)) {
    shown_ = current_;
    shownTick_ = currentTick_;
    shownGiven_ = false;
    const double percent = ProgressPercent(current_);
    if (percent >= 0 && static_cast<int>(percent / 10) > decade_) {
      decade_ = static_cast<int>(percent / 10);
      Line(current_, currentTick_);
      shownGiven_ = true;
    }
  }
  current_.clear();
}

void ConsoleLines::End() {
  if (!Blank(current_)) {
    Line(current_, currentTick_);
  } else if (!shown_.empty()) {
    if (!shownGiven_) Line(shown_, shownTick_);
  } else {
    Line(current_, current_.empty() ? GetTick() : currentTick_);
  }
  current_.clear();
  shown_.clear();
  shownGiven_ = false;
  decade_ = -1;
}

void ConsoleLines::Finish() {
  if (!Blank(current_) || !shown_.empty()) End();
}
