// The firmware's answer to a "#" command it has no special handling for
// (the commands of a remote script): acknowledged or refused.
#pragma once
#include <string>
#include <vector>

#include "cardsim/mode.h"

namespace cardsim {

struct ScriptConfig {
  // Extended by the script model: refusals per command, late answers, ...
};

struct ScriptStore {
  std::vector<std::string> commands;  // in the order received, without the CR
};

// `line` is the command without its CR.
void HandleScriptCommand(CardContext& card, const std::string& line);
std::string ScriptReportJson(const ScriptStore& store);
bool ParseScriptOption(const std::string& key, const std::string& value, ScriptConfig& config);

}  // namespace cardsim
