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
  bool drawn_ = false;
  std::vector<std::string> shown_;  // per card: the row, or the step last printed
};

// Without cursor moves a transfer's percentage goes in tens: "device1 37 %" is
// "device1 30 %".
std::string CoarseStep(const std::string& step);
