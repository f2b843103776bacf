#include "cardsim/fpga_sim.h"

#include "cardsim/card_state.h"
#include "cardsim/option_values.h"
#include "cardsim/report.h"

namespace cardsim {
namespace {

constexpr uint32_t kGroup = 32;
constexpr uint32_t kLargestBlock = 1000;

bool OptionSigned(const std::string& value, int64_t& out) {
  if (value.empty()) return false;
  size_t i = (value[0] == '-') ? 1 : 0;
  if (i == value.size() || value.size() > 18) return false;
  int64_t n = 0;
  for (; i < value.size(); ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    n = n * 10 + (value[i] - '0');
  }
  out = (value[0] == '-') ? -n : n;
  return true;
}

bool OptionUnsigned(const std::string& value, uint32_t& out) {
  int64_t n = 0;
  if (!OptionSigned(value, n) || n < 0 || n > 0xFFFFFFFFll) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

class FpgaMode : public Mode {
public:
  FpgaMode(CardContext& card, uint32_t size) : card_(card), size_(size) {
    FpgaStore& store = card_.State().fpga;
    store = FpgaStore();
    store.announced = size;
    const FpgaConfig& c = Config();
    if (c.silent) {
      Drop("fpga: no answer to #FLASHW");
      return;
    }
    const std::string answer = c.answer.empty() ? "A" + std::to_string(c.blockSize) + "S" : c.answer;
    card_.Send(c.answerPrefix + answer);
    blockSize_ = Announced(answer);
    if (blockSize_ == 0) {
      Drop("fpga: no usable block size in " + answer);
    } else if (size_ == 0) {
      Drop("fpga: nothing to receive");
    } else {
      // From here the stored bitstream is the new one, written block by block.
      store.incomplete = true;
      ArmIdle();
    }
  }

  ~FpgaMode() override { *alive_ = false; }

  void OnByte(uint8_t byte) override {
    if (phase_ != Phase::Dropped) ArmIdle();
    switch (phase_) {
      case Phase::Data: return OnData(byte);
      case Phase::SumHigh:
        high_ = byte;
        phase_ = Phase::SumLow;
        return;
      case Phase::SumLow: return OnSum(static_cast<uint16_t>((high_ << 8) | byte));
      case Phase::AwaitCr: return OnBlockEnd(byte);
      case Phase::Dropped:
      case Phase::Silent: return;
    }
  }

  const char* Name() const override { return "fpga"; }

private:
  enum class Phase { Data, SumHigh, SumLow, AwaitCr, Silent, Dropped };

  const FpgaConfig& Config() { return card_.State().config.fpga; }
  FpgaStore& Store() { return card_.State().fpga; }

  // The block size the card's own answer announces (1 to 1000), or 0.
  static uint32_t Announced(const std::string& answer) {
    if (answer.size() < 3 || answer.front() != 'A' || answer.back() != 'S') return 0;
    uint32_t n = 0;
    for (size_t i = 1; i + 1 < answer.size(); ++i) {
      if (answer[i] < '0' || answer[i] > '9') return 0;
      n = n * 10 + static_cast<uint32_t>(answer[i] - '0');
      if (n > kLargestBlock) return 0;
    }
    return n;
  }

  uint32_t BlockLength() {
    const uint32_t left = size_ - done_;
    return left < blockSize_ ? left : blockSize_;
  }
  uint32_t GroupLength() {
    const uint32_t left = BlockLength() - groupStart_;
    return left < kGroup ? left : kGroup;
  }

  // The transfer is over without success: back to the command parser once this
  // constructor or byte is done with.
  void Drop(const std::string& why) {
    card_.Log(why);
    phase_ = Phase::Dropped;
    CardContext& card = card_;
    card_.After(Ms(1), [&card] { card.EnterFirmware(); });
  }

  // A host that gave up must find the command parser again, not a transfer that waits for ever.
  // One timer stands for the last byte: a timer per byte woke the card at every byte time.
  void ArmIdle() {
    const FpgaConfig& c = Config();
    if (c.idle == 0) return;
    lastByte_ = card_.Now();
    if (!idleArmed_) ArmIdleAt(lastByte_ + c.idle + c.lateEnd);
  }

  void ArmIdleAt(Micros at) {
    idleArmed_ = true;
    std::shared_ptr<bool> alive = alive_;
    card_.After(at - card_.Now(), [this, alive] {
      if (!*alive) return;
      idleArmed_ = false;
      if (phase_ == Phase::Dropped) return;
      const FpgaConfig& c = Config();
      const Micros due = lastByte_ + c.idle + c.lateEnd;
      if (card_.Now() < due) return ArmIdleAt(due);
      card_.Log("fpga: host went quiet");
      phase_ = Phase::Dropped;
      card_.EnterFirmware();
    });
  }

  void OnData(uint8_t byte) {
    group_.push_back(byte);
    Store().received.push_back(byte);
    sum_ = static_cast<uint16_t>(sum_ + byte);
    if (group_.size() == GroupLength()) phase_ = Phase::SumHigh;
  }

  void OnSum(uint16_t sum) {
    FpgaStore& store = Store();
    const FpgaConfig& c = Config();
    store.sums.push_back(sum);
    if (c.silentAfterGroups >= 0 && static_cast<int64_t>(store.sums.size()) > c.silentAfterGroups) {
      card_.Log("fpga: fell silent");
      phase_ = Phase::Silent;
      return;
    }
    phase_ = Phase::Data;
    if (sum != sum_) return Refuse("fpga: checksum mismatch");
    if (c.refuseBlock == static_cast<int64_t>(block_) && c.refuseBlockGroup == groupStart_ / kGroup) {
      store.verdicts += 'N';
      card_.Send("N");
      card_.Log("fpga: block refused");
      phase_ = Phase::Dropped;
      card_.EnterFirmware();
      return;
    }
    if (c.refuseGroup == static_cast<int64_t>(groupsAccepted_) && refused_ < c.refuseGroupTimes) {
      ++refused_;
      return Refuse("fpga: group refused");
    }
    Accept();
  }

  void Refuse(const std::string& why) {
    card_.Log(why);
    Store().verdicts += '!';
    card_.Send("!");
    group_.clear();
  }

  void Accept() {
    FpgaStore& store = Store();
    store.bitstream.insert(store.bitstream.end(), group_.begin(), group_.end());
    groupStart_ += static_cast<uint32_t>(group_.size());
    group_.clear();
    ++groupsAccepted_;
    refused_ = 0;
    store.verdicts += '.';
    card_.Send(".");
    if (groupStart_ < BlockLength()) return;
    card_.Send(std::string(1, Config().blockEnd), Config().lateEnd);
    phase_ = Phase::AwaitCr;
  }

  void OnBlockEnd(uint8_t byte) {
    if (byte != 13) {
      card_.Log("fpga: byte instead of CR after a block");
      return;
    }
    FpgaStore& store = Store();
    ++store.carriageReturns;
    ++store.blocksAccepted;
    done_ += BlockLength();
    ++block_;
    groupStart_ = 0;
    sum_ = 0;
    phase_ = Phase::Data;
    if (done_ < size_) return;
    store.complete = true;
    store.incomplete = false;
    card_.Log("fpga: bitstream stored");
    phase_ = Phase::Dropped;
    card_.EnterFirmware();
  }

  CardContext& card_;
  const uint32_t size_;
  uint32_t blockSize_ = 0;
  Phase phase_ = Phase::Data;
  uint32_t done_ = 0;  // bytes of accepted blocks
  uint32_t block_ = 0;
  uint32_t groupStart_ = 0;  // within the block
  uint32_t groupsAccepted_ = 0;
  uint32_t refused_ = 0;  // forced refusals of the current group
  uint16_t sum_ = 0;
  uint8_t high_ = 0;
  std::vector<uint8_t> group_;
  Micros lastByte_ = 0;
  bool idleArmed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<Mode> MakeFpgaMode(CardContext& card, uint32_t size) {
  return std::make_unique<FpgaMode>(card, size);
}

std::string FpgaReportJson(const FpgaStore& store) {
  std::string sums;
  for (size_t i = 0; i < store.sums.size(); ++i) {
    if (i) sums += ",";
    sums += std::to_string(store.sums[i]);
  }
  return "{\"announced\":" + std::to_string(store.announced) +
         ",\"complete\":" + (store.complete ? "true" : "false") +
         ",\"blocks_accepted\":" + std::to_string(store.blocksAccepted) +
         ",\"carriage_returns\":" + std::to_string(store.carriageReturns) + ",\"verdicts\":\"" +
         store.verdicts + "\"" + ",\"sums\":[" + sums + "]" +
         ",\"received_size\":" + std::to_string(store.received.size()) +
         ",\"bitstream_size\":" + std::to_string(store.bitstream.size()) + ",\"bitstream\":\"" +
         HexText(store.bitstream.data(), store.bitstream.size()) + "\"}";
}

bool ParseFpgaOption(const std::string& key, const std::string& value, FpgaConfig& config) {
  if (key == "fpga-block-size") return OptionUnsigned(value, config.blockSize);
  if (key == "fpga-answer-prefix") {
    config.answerPrefix = value;
    return true;
  }
  if (key == "fpga-answer") {
    config.answer = value;
    return !value.empty();
  }
  if (key == "fpga-silent") return OptionFlag(value, config.silent);
  if (key == "fpga-refuse-group") return OptionSigned(value, config.refuseGroup);
  if (key == "fpga-refuse-group-times") return OptionUnsigned(value, config.refuseGroupTimes);
  if (key == "fpga-refuse-block") return OptionSigned(value, config.refuseBlock);
  if (key == "fpga-refuse-block-group") return OptionUnsigned(value, config.refuseBlockGroup);
  if (key == "fpga-silent-after-groups") return OptionSigned(value, config.silentAfterGroups);
  if (key == "fpga-late-end-ms") {
    uint32_t ms = 0;
    if (!OptionUnsigned(value, ms)) return false;
    config.lateEnd = Ms(ms);
    return true;
  }
  if (key == "fpga-idle-ms") {
    uint32_t ms = 0;
    if (!OptionUnsigned(value, ms)) return false;
    config.idle = Ms(ms);
    return true;
  }
  if (key == "fpga-block-end") {
    if (value.size() != 1) return false;
    config.blockEnd = value[0];
    return true;
  }
  return false;
}

}  // namespace cardsim
