// Placeholder until this part of the card is modelled; its owner deletes this file.
#include "cardsim/vxp_sim.h"
namespace cardsim {
void HandleIspFrame(CardContext&, const std::vector<uint8_t>&) {}
void HandleMicroCommand(CardContext&, uint8_t) {}
std::string VxpReportJson(const VxpStore&) { return "{}"; }
bool ParseVxpOption(const std::string&, const std::string&, VxpConfig&) { return false; }
}  // namespace cardsim
