// The firmware's answer to a "#" command it has no special handling for
// (the commands of a remote script): acknowledged or refused.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct ScriptConfig {
  std::vector<std::string> refuse;  // commands answered "#NACK\r" (exact, without the CR)
  std::vector<std::string> ignore;  // commands answered with nothing
  uint64_t answerDelayMs = 0;       // before every answer
  bool split = false;               // "#" at once, the rest splitGapMs later
  uint64_t splitGapMs = 300;
  bool silent = false;  // no answer to any command
};

struct ScriptStore {
  std::vector<std::string> commands;  // in the order received, without the CR
  std::vector<std::string> answers;   // what each got: "ACK", "NACK" or "none"
};

// `line` is the command without its CR.
void HandleScriptCommand(CardContext& card, const std::string& line);
std::string ScriptReportJson(const ScriptStore& store);
bool ParseScriptOption(const std::string& key, const std::string& value, ScriptConfig& config);

}  // namespace cardsim
