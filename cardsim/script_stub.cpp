// Placeholder until this part of the card is modelled; its owner deletes this file.
#include "cardsim/script_sim.h"
namespace cardsim {
void HandleScriptCommand(CardContext&, const std::string&) {}
std::string ScriptReportJson(const ScriptStore&) { return "{}"; }
bool ParseScriptOption(const std::string&, const std::string&, ScriptConfig&) { return false; }
}  // namespace cardsim
