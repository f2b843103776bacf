// The bench's live view: on a terminal a table of the cards redrawn in place, otherwise
// a line per change of a card's step.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A card as the live view shows it.
struct LiveCard {
  std::string port;
  std::string serial;  // empty when not known
  std::string card;    // the model, once the banner named it
  std::string step;    // "waiting", "device1 37 %", "check-after", "failed (FPGA)"
  bool started = false;
  bool done = false;
  uint32_t startTick = 0, endTick = 0;
};

class LiveTable {
public:
  LiveTable(bool terminal, uint32_t startTick) : terminal_(terminal), start_(startTick) {}
  // Draws what changed; `force` redraws the table in any case.
  void Show(const std::vector<LiveCard>& cards, bool force);

private:
  bool terminal_;
  uint32_t start_;
  uint32_t lastDraw_ = 0;
  int drawnLines_ = 0;
  int page_ = 0;
  uint32_t pageSince_ = 0;
  std::vector<std::string> shown_;  // per card: the row, or the step last printed
};

// The cards a terminal of `rows` lines shows at once: all when they fit above the
// cursor's line, else page `page` (counted round) of `rows - 2`, with a line under them
// that says which. Redrawn in place, no row goes into the scrollback.
struct LivePage {
  size_t first = 0, count = 0;
  bool footer = false;
};
LivePage LivePageOf(size_t cards, int rows, int page);

// Without cursor moves a transfer's percentage goes in tens: "device1 37 %" is
// "device1 30 %".
std::string CoarseStep(const std::string& step);
