#include "station/slot_table.h"

#include <cstdio>

#include "core/tick.h"
#include "station/live_table.h"
#include "station/summary_text.h"

namespace {

constexpr uint32_t kRedrawMs = 1000;
constexpr uint32_t kQuickestRedrawMs = 250;  // a row's progress changes faster than it can be read
constexpr uint32_t kPageMs = 4000;
const char kGreen[] = "\x1b[1;32m", kRed[] = "\x1b[1;31m", kPlain[] = "\x1b[0m";

double Seconds(uint32_t from, uint32_t to) { return static_cast<double>(to - from) / 1000.0; }

// `text` cut or padded to `width` characters.
std::string Cell(const std::string& text, size_t width) {
  if (text.size() > width) return text.substr(0, width);
  return text + std::string(width - text.size(), ' ');
}

// The step's name as its narrow column shows it.
std::string ShortStep(const std::string& name) {
  static const struct {
    const char *step, *shown;
  } kShort[] = {
      {"Micro (boot ROM)", "Micro (ROM)"}, {"version check", "versions"}, {"identification", "identify"}};
  for (const auto& k : kShort)
    if (name == k.step) return k.shown;
  return name;
}

// "device1 37 %" is the step "device1" at "37%".
void SplitStep(const std::string& step, std::string& name, std::string& progress) {
  name = ShortStep(step);
  progress.clear();
  const size_t pct = step.rfind(" %");
  if (pct == std::string::npos || pct + 2 != step.size()) return;
  const size_t sp = step.rfind(' ', pct - 1);
  if (sp == std::string::npos) return;
  name = ShortStep(step.substr(0, sp));
  progress = step.substr(sp + 1, pct - sp - 1) + "%";
}

std::string ResultText(const SlotRow& r) {
  if (!r.done) return "";
  return r.passed ? "PASS" : "FAIL" + (r.reason.empty() ? std::string() : " " + r.reason);
}

std::string RowText(const SlotRow& r, size_t columns, bool colour, uint32_t now) {
  std::string name, progress;
  SplitStep(r.step, name, progress);
  std::string card = r.serial;
  if (!r.model.empty()) card += (card.empty() ? "" : " ") + r.model;
  const std::string elapsed = r.started ? ClockText(Seconds(r.startTick, r.done ? r.endTick : now)) : "";
  std::string line = Cell(r.slot, 4) + " " + Cell(r.port, 10) + " " + Cell(card, 24) + " " + Cell(name, 11) +
                     " " + Cell(progress, 4) + " " + Cell(elapsed, 7) + " ";
  const std::string result = ResultText(r);
  const size_t room = columns > line.size() ? columns - line.size() : 0;
  std::string shown = result.substr(0, room);
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  if (shown.empty()) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line.substr(0, columns);
  }
  if (colour) return line + (r.passed ? kGreen : kRed) + shown + kPlain;
  return line + shown;
}

}  // namespace

std::vector<std::string> SlotTableLines(const TableHead& head, const std::vector<SlotRow>& rows,
                                        const TableLook& look, uint32_t now) {
  // The header and the column names, and the last line left free for the cursor.
  const size_t columns = look.columns > 20 ? static_cast<size_t>(look.columns) : 20;
  const size_t room = look.rows > 4 ? static_cast<size_t>(look.rows) - 3 : 1;
  const size_t pages = rows.empty() ? 1 : (rows.size() + room - 1) / room;
  const size_t page = static_cast<size_t>(look.page < 0 ? 0 : look.page) % pages;
  char top[160];
  std::snprintf(top, sizeof top, "updater-station --watch  %s  passed %d  failed %d", head.date.c_str(),
                head.passed, head.failed);
  std::string first = top;
  if (pages > 1) first += "  page " + std::to_string(page + 1) + "/" + std::to_string(pages);
  std::vector<std::string> lines = {first.substr(0, columns)};
  std::string names = Cell("SLOT", 4) + " " + Cell("PORT", 10) + " " + Cell("CARD", 24) + " " +
                      Cell("STEP", 11) + " " + Cell("", 4) + " " + Cell("TIME", 7) + " RESULT";
  lines.push_back(names.substr(0, columns));
  for (size_t i = page * room; i < rows.size() && i < (page + 1) * room; ++i)
    lines.push_back(RowText(rows[i], columns, look.colour, now));
  return lines;
}

SlotTable::SlotTable(bool terminal, bool colour, bool bell, uint32_t startTick)
    : terminal_(terminal), colour_(colour && terminal), bell_(bell), start_(startTick) {}

void SlotTable::Clear() {
  if (drawnLines_ == 0) return;
  std::printf("\x1b[%dA\r\x1b[J", drawnLines_);
  drawnLines_ = 0;
}

void SlotTable::Say(const std::string& line) {
  if (terminal_) {
    Clear();
    shown_.clear();  // drawn again below it
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void SlotTable::Result() {
  if (!bell_) return;
  std::fputs("\a", stdout);
  std::fflush(stdout);
}

void SlotTable::Show(const TableHead& head, const std::vector<SlotRow>& rows, bool force) {
  const uint32_t now = GetTick();
  if (!terminal_) {
    shown_.resize(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const SlotRow& r = rows[i];
      std::string state = r.done ? ResultText(r) : CoarseStep(r.step);
      if (state == shown_[i]) continue;
      shown_[i] = state;
      std::printf("[%7.1f] %s %s %s %s\n", Seconds(start_, now), r.slot.c_str(), r.port.c_str(),
                  r.serial.empty() ? "-" : r.serial.c_str(), state.c_str());
    }
    std::fflush(stdout);
    return;
  }
  if (!force && drawnLines_ > 0 && now - lastDraw_ < kQuickestRedrawMs) return;
  TableLook look;
  TerminalSize(look.columns, look.rows);
  look.colour = colour_;
  if (now - pageSince_ >= kPageMs) {
    ++page_;
    pageSince_ = now;
  }
  look.page = page_;
  const std::vector<std::string> lines = SlotTableLines(head, rows, look, now);
  if (!force && lines == shown_ && now - lastDraw_ < kRedrawMs) return;
  lastDraw_ = now;
  std::string out;
  if (drawnLines_ > 0) out += "\x1b[" + std::to_string(drawnLines_) + "A";
  for (const std::string& l : lines) out += "\r\x1b[2K" + l + "\n";
  // A page shorter than the last leaves no stale rows below it.
  out += "\x1b[J";
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  drawnLines_ = static_cast<int>(lines.size());
  shown_ = lines;
}
