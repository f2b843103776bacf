// Placeholder until this part of the card is modelled; its owner deletes this file.
#include "cardsim/edid_sim.h"
#include "cardsim/deaf_mode.h"
namespace cardsim {
std::unique_ptr<Mode> MakeEdidMode(CardContext&, int) { return std::make_unique<DeafMode>(); }
std::string EdidReportJson(const EdidStore&) { return "{}"; }
bool ParseEdidOption(const std::string&, const std::string&, EdidConfig&) { return false; }
}  // namespace cardsim
