// Placeholder until this part of the card is modelled; its owner deletes this file.
#include "cardsim/fpga_sim.h"
#include "cardsim/deaf_mode.h"
namespace cardsim {
std::unique_ptr<Mode> MakeFpgaMode(CardContext&, uint32_t) { return std::make_unique<DeafMode>(); }
std::string FpgaReportJson(const FpgaStore&) { return "{}"; }
bool ParseFpgaOption(const std::string&, const std::string&, FpgaConfig&) { return false; }
}  // namespace cardsim
