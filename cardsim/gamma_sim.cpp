#include "cardsim/gamma_sim.h"

#include "cardsim/card_state.h"
#include "cardsim/option_values.h"
#include "cardsim/report.h"

namespace cardsim {
namespace {

bool GammaCount(const std::string& value, uint64_t& out) { return OptionDigits(value, out, 12); }

bool GammaIndex(const std::string& value, int64_t& out) {
  uint64_t n = 0;
  if (!GammaCount(value, n)) return false;
  out = static_cast<int64_t>(n);
  return true;
}

// Two bytes per value, high first; each value answered "."; then one checksum
// byte, the low byte of the sum of every data byte.
class GammaMode : public Mode {
public:
  explicit GammaMode(CardContext& card) : card_(card) {
    GammaStore& store = card_.State().gamma;
    store.received.clear();
    store.checksum = -1;
    store.expectedChecksum = -1;
    store.result.clear();
    ++store.transfers;
    const GammaConfig& c = card_.State().config.gamma;
    if (!c.commandReply.empty()) card_.Send(c.commandReply);
  }

  const char* Name() const override { return "gamma"; }

  void OnByte(uint8_t byte) override {
    GammaStore& store = card_.State().gamma;
    if (store.received.size() >= kGammaTableValues) {
      OnChecksum(byte);
      return;
    }
    sum_ = static_cast<uint8_t>(sum_ + byte);
    if (!haveHigh_) {
      high_ = byte;
      haveHigh_ = true;
      return;
    }
    haveHigh_ = false;
    store.received.push_back(static_cast<uint16_t>(high_ << 8 | byte));
    AnswerValue(static_cast<int64_t>(store.received.size()) - 1);
  }

private:
  void AnswerValue(int64_t index) {
    const GammaConfig& c = card_.State().config.gamma;
    if (c.silentAfterValues >= 0 && index >= c.silentAfterValues) return;
    const Micros late = index == c.lateDotValue ? Ms(c.lateDotMs) : 0;
    if (!c.beforeDot.empty()) card_.Send(c.beforeDot);
    card_.Send(".", late);
  }

  void OnChecksum(uint8_t byte) {
    GammaStore& store = card_.State().gamma;
    const GammaConfig& c = card_.State().config.gamma;
    store.checksum = byte;
    store.expectedChecksum = sum_;
    const bool good = byte == sum_ && !c.forceError;
    if (good) store.values = store.received;
    card_.Log(good ? "gamma: table stored" : "gamma: checksum refused");
    if (!c.silent) {
      std::string reply = c.noTilde ? "" : "~";
      if (!c.noVerdict) {
        store.result = good ? "S" : "E";
        reply += store.result;
      }
      card_.Send(reply);
    }
    card_.EnterFirmware();
  }

  CardContext& card_;
  uint8_t sum_ = 0;
  uint8_t high_ = 0;
  bool haveHigh_ = false;
};

std::string NumberList(const std::vector<uint16_t>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(values[i]);
  }
  return out + "]";
}

}  // namespace

std::unique_ptr<Mode> MakeGammaMode(CardContext& card) { return std::make_unique<GammaMode>(card); }

std::string GammaReportJson(const GammaStore& store) {
  return "{\"transfers\": " + std::to_string(store.transfers) +
         ", \"receivedCount\": " + std::to_string(store.received.size()) +
         ", \"checksum\": " + std::to_string(store.checksum) +
         ", \"expectedChecksum\": " + std::to_string(store.expectedChecksum) +
         ", \"result\": " + JsonString(store.result) + ", \"values\": " + NumberList(store.values) + "}";
}

bool ParseGammaOption(const std::string& key, const std::string& value, GammaConfig& config) {
  if (key == "gamma-command-reply") {
    config.commandReply = value;
    return true;
  }
  if (key == "gamma-before-dot") {
    config.beforeDot = value;
    return true;
  }
  if (key == "gamma-late-dot-value") return GammaIndex(value, config.lateDotValue);
  if (key == "gamma-late-dot-ms") return GammaCount(value, config.lateDotMs);
  if (key == "gamma-silent-after-values") return GammaIndex(value, config.silentAfterValues);
  if (key == "gamma-force-error") return OptionFlag(value, config.forceError);
  if (key == "gamma-no-tilde") return OptionFlag(value, config.noTilde);
  if (key == "gamma-no-verdict") return OptionFlag(value, config.noVerdict);
  if (key == "gamma-silent") return OptionFlag(value, config.silent);
  return false;
}

}  // namespace cardsim
