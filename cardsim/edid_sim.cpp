#include "cardsim/edid_sim.h"

#include <algorithm>

#include "cardsim/card_state.h"
#include "cardsim/option_values.h"
#include "cardsim/report.h"

namespace cardsim {
namespace {

constexpr size_t kBlock = 128;
constexpr size_t kPage = 16;

bool OptionCount(const std::string& value, int64_t& out) {
  uint64_t n = 0;
  if (!OptionDigits(value, n, 9)) return false;
  out = static_cast<int64_t>(n);
  return true;
}

class EdidMode : public Mode {
public:
  EdidMode(CardContext& card, int blocks) : card_(card) {
    EdidStore& store = card_.State().edid;
    store.blocks = blocks;
    store.received.clear();
    store.checksum = -1;
    store.result.clear();
    if (blocks != 1 && blocks != 2) {
      card_.Log("edid: bad block count");
      done_ = true;
      CardContext& c = card_;
      card_.After(Ms(1), [&c] { c.EnterFirmware(); });
      return;
    }
    expected_ = kBlock * static_cast<size_t>(blocks);
  }

  void OnByte(uint8_t byte) override {
    if (done_) return;
    EdidStore& store = card_.State().edid;
    const EdidConfig& c = card_.State().config.edid;
    if (store.received.size() < expected_) {
      store.received.push_back(byte);
      sum_ = static_cast<uint8_t>(sum_ + byte);
      const bool mute = c.silent || (c.silentAfterBytes >= 0 &&
                                     static_cast<int64_t>(store.received.size()) > c.silentAfterBytes);
      if (!mute) card_.Send(c.beforeDot + ".");
      return;
    }
    OnChecksum(byte);
  }

  const char* Name() const override { return "edid"; }

private:
  void OnChecksum(uint8_t byte) {
    EdidStore& store = card_.State().edid;
    const EdidConfig& c = card_.State().config.edid;
    store.checksum = byte;
    done_ = true;
    const bool good = byte == sum_ && !c.forceError;
    store.result = good ? "S" : "E";
    const std::string verdict = c.silent ? "" : (c.noTilde ? "" : "~") + store.result;
    if (!good) {
      card_.Log("edid: checksum refused");
      card_.Send(verdict);
      card_.EnterFirmware();
      return;
    }
    // The EEPROM takes the image page by page, and the verdict comes once it holds all
    // of it: a cut before then leaves the pages written so far over the old contents.
    const std::vector<uint8_t> image = store.received;
    if (c.pageTime == 0) {
      store.edid = image;
      card_.Log("edid: stored");
      card_.Send(verdict);
      card_.EnterFirmware();
      return;
    }
    if (store.edid.size() < image.size()) store.edid.resize(image.size(), 0xFF);
    store.incomplete = true;
    WritePage(card_, image, 0, verdict);
  }

  static void WritePage(CardContext& card, std::vector<uint8_t> image, size_t page, std::string verdict) {
    const Micros pageTime = card.State().config.edid.pageTime;
    card.After(pageTime, [&card, image, page, verdict] {
      EdidStore& store = card.State().edid;
      const size_t from = page * kPage;
      const size_t to = from + kPage < image.size() ? from + kPage : image.size();
      std::copy(image.begin() + static_cast<long>(from), image.begin() + static_cast<long>(to),
                store.edid.begin() + static_cast<long>(from));
      if (to < image.size()) {
        WritePage(card, image, page + 1, verdict);
        return;
      }
      store.edid.resize(image.size());
      store.incomplete = false;
      card.Log("edid: stored");
      card.Send(verdict);
      card.EnterFirmware();
    });
  }

  CardContext& card_;
  size_t expected_ = 0;
  uint8_t sum_ = 0;
  bool done_ = false;
};

}  // namespace

std::unique_ptr<Mode> MakeEdidMode(CardContext& card, int blocks) {
  return std::make_unique<EdidMode>(card, blocks);
}

std::string EdidReportJson(const EdidStore& store) {
  return "{\"blocks\":" + std::to_string(store.blocks) +
         ",\"received_size\":" + std::to_string(store.received.size()) +
         ",\"checksum\":" + std::to_string(store.checksum) + ",\"result\":\"" + store.result + "\"" +
         ",\"edid_size\":" + std::to_string(store.edid.size()) + ",\"edid\":\"" +
         HexText(store.edid.data(), store.edid.size()) + "\"}";
}

bool ParseEdidOption(const std::string& key, const std::string& value, EdidConfig& config) {
  if (key == "edid-before-dot") {
    config.beforeDot = value;
    return true;
  }
  if (key == "edid-force-error") return OptionFlag(value, config.forceError);
  if (key == "edid-no-tilde") return OptionFlag(value, config.noTilde);
  if (key == "edid-silent") return OptionFlag(value, config.silent);
  if (key == "edid-silent-after-bytes") return OptionCount(value, config.silentAfterBytes);
  if (key == "edid-page-us") {
    uint64_t n = 0;
    if (!OptionDigits(value, n, 9)) return false;
    config.pageTime = n;
    return true;
  }
  return false;
}

}  // namespace cardsim
