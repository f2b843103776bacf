#include <sys/ioctl.h>
#include <unistd.h>

#include "station/slot_table.h"

bool TerminalSize(int& columns, int& rows) {
  winsize w{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) != 0 || w.ws_col == 0 || w.ws_row == 0) return false;
  columns = w.ws_col;
  rows = w.ws_row;
  return true;
}
