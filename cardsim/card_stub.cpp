// Placeholder until this part of the card is modelled; its owner deletes this file.
#include "cardsim/card.h"
#include "cardsim/firmware_sim.h"
namespace cardsim {
class Card::Impl { public: CardState state; };
Card::Card(const CardConfig& config) : impl_(new Impl) { impl_->state.config = config; }
Card::~Card() = default;
void Card::HostWrite(Micros, const uint8_t*, size_t, uint32_t) {}
size_t Card::HostRead(Micros, uint8_t*, size_t, uint32_t) { return 0; }
Micros Card::NextEventTime() const { return kNever; }
void Card::AdvanceTo(Micros) {}
int Card::PartNumber(Micros, uint8_t*) { return 1; }
int Card::WriteLatch(Micros, uint8_t, uint8_t) { return 1; }
const CardState& Card::State() const { return impl_->state; }
CardState& Card::MutableState() { return impl_->state; }
std::string Card::ReportJson() const { return "{}"; }
std::string Card::Running() const { return "blank"; }
bool ParseCardOption(const std::string&, const std::string&, CardConfig&) { return false; }
std::unique_ptr<Mode> MakeFirmwareMode(CardContext&) { return nullptr; }
std::string FirmwareReportJson(const FirmwareStore&) { return "{}"; }
bool ParseFirmwareOption(const std::string&, const std::string&, FirmwareConfig&) { return false; }
}  // namespace cardsim
