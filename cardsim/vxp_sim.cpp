#include "cardsim/vxp_sim.h"

#include "cardsim/card_state.h"

namespace cardsim {

namespace {

constexpr uint16_t kAck = 0x001;
constexpr uint16_t kNackCode = 0x002;
constexpr uint16_t kGspi = 0x1234;
constexpr uint16_t kBlockDataCode = 0x73A;
constexpr uint32_t kFlashLimit = 16u * 1024u * 1024u;
constexpr uint32_t kDriverLimit = 1u << 20;

using Words = std::vector<uint16_t>;

uint16_t Code(uint16_t word0) { return word0 & 0x0FFF; }

// Words of a decoded frame; false when the length or the checksum is wrong.
bool ToWords(const std::vector<uint8_t>& bytes, Words& words) {
  if (bytes.size() < 6 || bytes.size() % 2 != 0) return false;
  words.clear();
  for (size_t i = 0; i < bytes.size(); i += 2)
    words.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
  if (words.size() != static_cast<size_t>((words[0] >> 12) + 3)) return false;
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  return sum == 0;
}

class IspCard {
public:
  explicit IspCard(CardContext& card) : card_(card), cfg_(card.State().config.vxp), st_(card.State().vxp) {
    if (!st_.flashLoaded) {
      st_.flashLoaded = true;
      if (st_.flash1.empty()) st_.flash1 = cfg_.flash1;
      if (st_.flash5.empty()) st_.flash5 = cfg_.flash5;
    }
  }

  void Handle(const std::vector<uint8_t>& body) {
    ++st_.frames;
    std::vector<uint8_t> bytes;
    Words m;
    if (!VxpDecodeBody(body, bytes) || !ToWords(bytes, m)) {
      ++st_.badFrames;
      card_.Log("vxp: bad ISP frame");
      const uint16_t code = bytes.size() >= 2 ? Code(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8))) : 0;
      Nack(code, 0);
      return;
    }
    if (cfg_.silent || (cfg_.silentCode != 0 && Code(m[0]) == cfg_.silentCode)) return;
    Dispatch(m);
  }

private:
  void Dispatch(const Words& m) {
    switch (m[0]) {
      case 0x5502: SetMode(m); break;
      case 0xF501: WriteBlock(m); break;
      case 0x0632: Reply(0x632, {ModeDevice(), st_.operation}); break;
      case 0x0639: ReadBlock(); break;
      case 0x950D: WriteDriver(m); break;
      case 0x3802: CallDriver(m); break;
      case 0x0633: Reply(0x633, NameWords()); break;
      case 0x062F: Reply(0x62F, StatusWords()); break;
      case 0x161A: Calibration(m); break;
      default: card_.Log("vxp: unknown ISP command"); Nack(Code(m[0]), 0);
    }
  }

  uint16_t ModeDevice() const {
    return cfg_.statusDevice >= 0 ? static_cast<uint16_t>(cfg_.statusDevice) : st_.device;
  }

  // A flash holds a whole image again once every byte erased for it has been written.
  void MarkErased(uint16_t device, uint32_t start, uint32_t length) {
    std::vector<bool>& erased = device == 5 ? st_.erased5 : st_.erased1;
    uint32_t& count = device == 5 ? st_.erasedCount5 : st_.erasedCount1;
    if (erased.size() < start + length) erased.resize(start + length, false);
    for (uint32_t i = start; i < start + length; ++i) {
      if (!erased[i]) ++count;
      erased[i] = true;
    }
    (device == 5 ? st_.incomplete5 : st_.incomplete1) = true;
  }

  void MarkWritten(uint16_t device, uint32_t start, uint32_t n) {
    std::vector<bool>& erased = device == 5 ? st_.erased5 : st_.erased1;
    uint32_t& count = device == 5 ? st_.erasedCount5 : st_.erasedCount1;
    for (uint32_t i = start; i < start + n && i < erased.size(); ++i) {
      if (erased[i]) --count;
      erased[i] = false;
    }
    if (count == 0) (device == 5 ? st_.incomplete5 : st_.incomplete1) = false;
  }

  std::vector<uint8_t>* Flash(uint16_t device) {
    if (device == 1) return &st_.flash1;
    if (device == 5) return &st_.flash5;
    return nullptr;
  }

  void SetMode(const Words& m) {
    const uint16_t op = m[1];
    const uint16_t device = m[2];
    const uint32_t start = m[3] | (static_cast<uint32_t>(m[4]) << 16);
    const uint32_t length = m[5] | (static_cast<uint32_t>(m[6]) << 16);
    std::vector<uint8_t>* flash = Flash(device);
    const bool opOk = op == 0x0100 || op == 0x0200;
    if (!flash || !opOk || start > kFlashLimit || length > kFlashLimit - start ||
        (op == 0x0100 && cfg_.needsDriver && !st_.driverRunning)) {
      card_.Log("vxp: SetISPMode refused");
      Nack(0x502, 0);
      return;
    }
    st_.modes.push_back({op, device, start, length});
    const bool starts = !(st_.operation == 0x0100 && st_.device == device);
    st_.operation = op;
    st_.device = device;
    st_.pointer = start;
    st_.left = length;
    Micros delay = 0;
    if (op == 0x0100) {
      if (flash->size() < start + length) flash->resize(start + length, 0xFF);
      for (uint32_t i = start; i < start + length; ++i) (*flash)[i] = 0xFF;
      if (length > 0) MarkErased(device, start, length);
      if (starts) delay = cfg_.eraseDelay;
    }
    Reply(0x502, {op, device}, delay);
  }

  void WriteBlock(const Words& m) {
    const int64_t at = st_.pointer;
    if (st_.operation != 0x0100 || st_.left == 0) {
      Nack(0x501, 0);
      return;
    }
    if (at == cfg_.nackAlwaysAt || (at == cfg_.nackOnceAt && !st_.nackOnceDone)) {
      if (at == cfg_.nackOnceAt) st_.nackOnceDone = true;
      Nack(0x501, 0);
      return;
    }
    if (at == cfg_.gspiTimeoutAt && !st_.gspiDone) {
      st_.gspiDone = true;
      Nack(0x501, kGspi);
      return;
    }
    std::vector<uint8_t>& flash = *Flash(st_.device);
    const uint32_t n = st_.left < 32 ? st_.left : 32;
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t w = m[1 + i / 2];
      flash[st_.pointer + i] = static_cast<uint8_t>(i % 2 ? w >> 8 : w & 0xFF);
      if (st_.pointer + i == cfg_.corruptStoreAt) flash[st_.pointer + i] ^= 0x01;
    }
    for (uint32_t i = n; i < 32; ++i) {
      const uint16_t w = m[1 + i / 2];
      st_.beyond.push_back(static_cast<uint8_t>(i % 2 ? w >> 8 : w & 0xFF));
    }
    st_.writes.push_back({st_.device, st_.pointer});
    MarkWritten(st_.device, st_.pointer, n);
    st_.pointer += 32;
    st_.left -= n;
    Reply(0x501, {0x0000});
  }

  void ReadBlock() {
    const int64_t at = st_.pointer;
    if (st_.operation != 0x0200) {
      Nack(0x639, 0);
      return;
    }
    if (at == cfg_.readNackAlwaysAt || (at == cfg_.readNackOnceAt && !st_.readNackDone)) {
      if (at == cfg_.readNackOnceAt) st_.readNackDone = true;
      Nack(0x639, 0);
      return;
    }
    if (at == cfg_.readBadCodeAlwaysAt || (at == cfg_.readBadCodeOnceAt && !st_.readBadCodeDone)) {
      if (at == cfg_.readBadCodeOnceAt) st_.readBadCodeDone = true;
      Reply(kAck, {0x639});
      return;
    }
    const std::vector<uint8_t>& flash = *Flash(st_.device);
    Words data;
    for (uint32_t i = 0; i < 32; i += 2) {
      const uint32_t o = st_.pointer + i;
      const uint8_t lo = o < flash.size() ? flash[o] : 0xFF;
      const uint8_t hi = o + 1 < flash.size() ? flash[o + 1] : 0xFF;
      data.push_back(static_cast<uint16_t>(lo | (hi << 8)));
    }
    ++st_.reads;
    st_.pointer += 32;
    Reply(kBlockDataCode, data);
  }

  void WriteDriver(const Words& m) {
    const uint32_t address = (static_cast<uint32_t>(m[1] & 0xF000) << 4) | m[2];
    if ((m[1] & 0x0FFF) != 0 || address + 16 > kDriverLimit) {
      Nack(0x50D, 0);
      return;
    }
    if (st_.driver.size() < address + 16) st_.driver.resize(address + 16, 0x00);
    for (uint32_t i = 0; i < 16; ++i) {
      const uint16_t w = m[3 + i / 2];
      st_.driver[address + i] = static_cast<uint8_t>(i % 2 ? w >> 8 : w & 0xFF);
    }
    if (address < st_.driverLow) st_.driverLow = address;
    if (address + 16 > st_.driverHigh) st_.driverHigh = address + 16;
    ++st_.driverWrites;
    Reply(0x50D, {0x0000});
  }

  void CallDriver(const Words& m) {
    if (m[1] != 0x0080 || m[2] != 0 || m[3] != 0x3300 || m[4] != 0) {
      Nack(0x802, 0);
      return;
    }
    ++st_.driverCalls;
    st_.driverRunning = true;
    Reply(0x802, {0x0000});
  }

  void Calibration(const Words& m) {
    if (m[1] == 0x005E && m[2] == 0x0B06) {
      Reply(0x61A, {m[1], m[2], cfg_.osdCalibration});
    } else if (m[1] == 0x007C && m[2] == 0x0005) {
      Reply(0x61A, {m[1], m[2], cfg_.videoCalibration});
    } else {
      Nack(0x61A, 0);
    }
  }

  Words NameWords() const {
    Words w;
    for (size_t i = 0; i < 12; i += 2) {
      const uint8_t hi = i < cfg_.name.size() ? static_cast<uint8_t>(cfg_.name[i]) : 0;
      const uint8_t lo = i + 1 < cfg_.name.size() ? static_cast<uint8_t>(cfg_.name[i + 1]) : 0;
      w.push_back(static_cast<uint16_t>((hi << 8) | lo));
    }
    return w;
  }

  Words StatusWords() const {
    Words w(16, 0);
    w[0] = static_cast<uint16_t>((cfg_.osdStatus << 8) | cfg_.configStatus);
    w[1] = cfg_.deviceType;
    w[13] = cfg_.memoryBits;
    return w;
  }

  void Nack(uint16_t refused, uint16_t reason) {
    ++st_.nacks;
    Reply(kNackCode, {refused, reason});
  }

  // `params` are words 1 to N+1 (1 to 16 of them).
  void Reply(uint16_t code, const Words& params, Micros delay = 0) {
    Words w;
    w.push_back(static_cast<uint16_t>(((params.size() - 1) << 12) | code));
    w.insert(w.end(), params.begin(), params.end());
    uint16_t sum = 0;
    for (uint16_t x : w) sum = static_cast<uint16_t>(sum + x);
    w.push_back(static_cast<uint16_t>(0u - sum));
    std::vector<uint8_t> bytes;
    for (uint16_t x : w) {
      bytes.push_back(static_cast<uint8_t>(x & 0xFF));
      bytes.push_back(static_cast<uint8_t>(x >> 8));
    }
    std::vector<uint8_t> frame = {'=', 'G'};
    const std::vector<uint8_t> body = VxpEncodeBody(bytes);
    frame.insert(frame.end(), body.begin(), body.end());
    frame.push_back('\r');
    card_.Send(frame.data(), frame.size(), cfg_.answerDelay + delay);
  }

  CardContext& card_;
  const VxpConfig& cfg_;
  VxpStore& st_;
};

bool Has(const std::string& letters, uint8_t letter) {
  return letters.find(static_cast<char>(letter)) != std::string::npos;
}

}  // namespace

void HandleIspFrame(CardContext& card, const std::vector<uint8_t>& body) { IspCard(card).Handle(body); }

void HandleMicroCommand(CardContext& card, uint8_t letter) {
  VxpStore& st = card.State().vxp;
  const VxpConfig& cfg = card.State().config.vxp;
  st.micro += static_cast<char>(letter);
  const bool known = letter == 'P' || letter == 'R' || letter == 'A' || letter == 'E';
  if (letter == 'R') {
    st.driverRunning = false;
    st.operation = 0;
    st.device = 0;
  }
  if (Has(cfg.microSilent, letter)) return;
  const char status = !known || Has(cfg.microRefuse, letter) ? '~' : cfg.microStatus;
  const uint8_t answer[3] = {'=', 'M', static_cast<uint8_t>(status)};
  card.Send(answer, sizeof answer);
}

}  // namespace cardsim
