#include "station/live_table.h"

#include <cstdio>
#include <cstdlib>

#include "core/tick.h"
#include "station/slot_table.h"
#include "station/summary_text.h"

namespace {

constexpr uint32_t kRedrawMs = 1000;
constexpr uint32_t kPageMs = 4000;

double Seconds(uint32_t from, uint32_t to) { return static_cast<double>(to - from) / 1000.0; }

std::string Row(const LiveCard& c, uint32_t now) {
  char buf[256];
  const uint32_t end = c.done ? c.endTick : now;
  const std::string elapsed = c.started ? ClockText(Seconds(c.startTick, end)) : "-";
  std::snprintf(buf, sizeof buf, "%-14s %-18s %-28s %s", c.port.c_str(),
                c.serial.empty() ? "-" : c.serial.c_str(), c.step.c_str(), elapsed.c_str());
  return buf;
}

}  // namespace

LivePage LivePageOf(size_t cards, int rows, int page) {
  LivePage p;
  const size_t room = rows > 3 ? static_cast<size_t>(rows) - 1 : 2;
  if (cards <= room) {
    p.count = cards;
    return p;
  }
  const size_t per = room - 1;
  const size_t pages = (cards + per - 1) / per;
  p.first = static_cast<size_t>(page < 0 ? 0 : page) % pages * per;
  p.count = cards - p.first < per ? cards - p.first : per;
  p.footer = true;
  return p;
}

std::string CoarseStep(const std::string& step) {
  std::string s = step;
  const size_t pct = s.rfind(" %");
  if (pct != std::string::npos && pct + 2 == s.size()) {
    const size_t sp = s.rfind(' ', pct - 1);
    const int p = std::atoi(s.c_str() + sp + 1);
    s = s.substr(0, sp + 1) + std::to_string(p / 10 * 10) + " %";
  }
  return s;
}

void LiveTable::Show(const std::vector<LiveCard>& cards, bool force) {
  const uint32_t now = GetTick();
  shown_.resize(cards.size());
  if (terminal_) {
    bool changed = force || now - lastDraw_ >= kRedrawMs;
    for (size_t i = 0; i < cards.size(); ++i)
      if (Row(cards[i], now) != shown_[i]) changed = true;
    if (!changed) return;
    lastDraw_ = now;
    int columns = 80, rows = 1000;
    TerminalSize(columns, rows);
    if (now - pageSince_ >= kPageMs) {
      ++page_;
      pageSince_ = now;
    }
    const LivePage page = LivePageOf(cards.size(), rows, page_);
    std::string out;
    if (drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "A";
    for (size_t i = 0; i < cards.size(); ++i) shown_[i] = Row(cards[i], now);
    for (size_t i = page.first; i < page.first + page.count; ++i) out += "\r\x1b[2K" + shown_[i] + "\n";
    drawnLines_ = static_cast<int>(page.count);
    if (page.footer) {
      out += "\r\x1b[2Kcards " + std::to_string(page.first + 1) + "-" +
             std::to_string(page.first + page.count) + " of " + std::to_string(cards.size()) + "\n";
      ++drawnLines_;
      out += "\x1b[J";  // a last page shorter than the others leaves no stale rows
    }
    std::fputs(out.c_str(), stdout);
  } else {
    for (size_t i = 0; i < cards.size(); ++i) {
      const std::string step = CoarseStep(cards[i].step);
      if (step == shown_[i]) continue;
      shown_[i] = step;
      std::printf("[%7.1f] %s %s %s\n", Seconds(start_, now), cards[i].port.c_str(),
                  cards[i].serial.empty() ? "-" : cards[i].serial.c_str(), step.c_str());
    }
  }
  std::fflush(stdout);
}
