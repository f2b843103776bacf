// Placeholder until this part of the card is modelled; its owner deletes this file.
#include "cardsim/gamma_sim.h"
#include "cardsim/deaf_mode.h"
namespace cardsim {
std::unique_ptr<Mode> MakeGammaMode(CardContext&) { return std::make_unique<DeafMode>(); }
std::string GammaReportJson(const GammaStore&) { return "{}"; }
bool ParseGammaOption(const std::string&, const std::string&, GammaConfig&) { return false; }
}  // namespace cardsim
