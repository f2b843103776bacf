// Watch mode's table, read from a step away: a header that counts today's passed and
// failed cards, then one row per slot. On a terminal it is redrawn in place and never
// taller than the screen (more slots than rows: it pages), so no row goes into the
// scrollback; otherwise a line per change.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SlotRow {
  std::string slot, port, serial, model;
  std::string step;  // "free", "settling", "waiting", "device1 37 %", "check-after", empty once done
  bool started = false, done = false, passed = false;
  std::string reason;  // why it failed
  uint32_t startTick = 0, endTick = 0;
};

struct TableHead {
  std::string date;  // UTC, the day the counts are of
  int passed = 0, failed = 0;
};

struct TableLook {
  int columns = 80, rows = 24;
  bool colour = false;
  int page = 0;  // which page, when the slots do not fit
};

// The lines of the table (no line ends), each at most `look.columns` visible characters.
std::vector<std::string> SlotTableLines(const TableHead& head, const std::vector<SlotRow>& rows,
                                        const TableLook& look, uint32_t now);

class SlotTable {
public:
  SlotTable(bool terminal, bool colour, bool bell, uint32_t startTick);
  void Show(const TableHead& head, const std::vector<SlotRow>& rows, bool force);
  // A line above the table (said once, kept in the scrollback).
  void Say(const std::string& line);
  // Rings the bell when asked to.
  void Result();

private:
  void Clear();
  bool terminal_, colour_, bell_;
  uint32_t start_;
  uint32_t lastDraw_ = 0, pageSince_ = 0;
  int page_ = 0;
  int drawnLines_ = 0;
  std::vector<std::string> shown_;
};

// Platform part: the terminal's size on standard output; false when not known.
bool TerminalSize(int& columns, int& rows);
