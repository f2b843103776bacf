#include "bench/bound.h"

#include <string>

namespace {

constexpr double kUs115200 = 1e7 / 115200.0;  // one byte: start, 8 data, stop bit
constexpr double kUs9600 = 1e7 / 9600.0;
constexpr uint32_t kReadTimeoutMs = 100;  // the port's read time-out from the start-up on
constexpr uint32_t kEdidTimeoutMs = 50;

class Acc {
public:
  explicit Acc(double latencyUs) : latencyUs_(latencyUs) {}
  void Wait(double ms) { b_.waitMs += ms; }
  // A read that finds the link silent returns only when its time-out has run out.
  void Silence(uint32_t timeoutMs = kReadTimeoutMs) { Wait(timeoutMs); }
  // Host bytes whose wire time a following pause covers.
  void Hidden(uint64_t hostBytes) { b_.hostBytes += hostBytes; }
  // Host bytes that the next answer has to wait for.
  void Push(uint64_t hostBytes, double byteUs) {
    b_.hostBytes += hostBytes;
    b_.wireUs += static_cast<double>(hostBytes) * byteUs;
  }
  // The host sends, the card answers after its latency, the host waits for all of it.
  void Trip(uint64_t hostBytes, double cardBytes, double byteUs, uint64_t times = 1) {
    b_.hostBytes += hostBytes * times;
    b_.wireUs += (static_cast<double>(hostBytes) + cardBytes) * byteUs * static_cast<double>(times);
    b_.latencyUs += latencyUs_ * static_cast<double>(times);
    b_.exchanges += times;
  }
  void CardOnly(double cardBytes, double byteUs) { b_.wireUs += cardBytes * byteUs; }
  Bound Result() const { return b_; }

private:
  double latencyUs_;
  Bound b_;
};

uint8_t Encoded(uint8_t b) { return static_cast<uint8_t>(b + 42); }
bool Escaped(uint8_t c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x3D; }

uint16_t Word(const std::vector<uint8_t>& data, size_t at) {
  const uint8_t lo = at < data.size() ? data[at] : 0;
  const uint8_t hi = at + 1 < data.size() ? data[at + 1] : 0;
  return static_cast<uint16_t>(lo | (hi << 8));
}

std::vector<uint16_t> Block(uint16_t command, const std::vector<uint8_t>& data, size_t at, size_t words) {
  std::vector<uint16_t> w{command};
  for (size_t i = 0; i < words; ++i) w.push_back(Word(data, at + 2 * i));
  return w;
}

size_t FrameLen(const std::vector<uint16_t>& words) { return IspFrame(words).size(); }

// One "=M" command: a drain that finds nothing, then the 4 bytes and "=M*".
void MicroCommand(Acc& a) {
  a.Silence();
  a.Trip(4, 3, kUs115200);
}

// Driver load: soft reset pair, 5 s, the driver's blocks, the call and its 1 s.
void DriverLoad(Acc& a, const std::vector<uint8_t>& driver, double answerBytes) {
  a.Silence();  // ProgramImage's drain
  MicroCommand(a);
  MicroCommand(a);
  a.Wait(5000);
  for (size_t o = 0x800; o < 0x2000 && o + 16 <= driver.size(); o += 16) {
    std::vector<uint16_t> w{0x950D, static_cast<uint16_t>((o >> 4) & 0xF000),
                            static_cast<uint16_t>(o & 0xFFFF)};
    for (size_t i = 0; i < 8; ++i) w.push_back(Word(driver, o + 2 * i));
    a.Trip(FrameLen(w), answerBytes, kUs115200);
  }
  a.Hidden(FrameLen({0x3802, 0x0080, 0x0000, 0x3300, 0x0000}));
  a.Wait(1000);  // the call's answer comes in this wait
  a.Wait(1000);  // ProgramDevice after the driver
}

std::vector<uint16_t> SetMode(int device, uint32_t start, uint32_t length) {
  return {0x5502,
          0x0100,
          static_cast<uint16_t>(device),
          static_cast<uint16_t>(start & 0xFFFF),
          static_cast<uint16_t>(start >> 16),
          static_cast<uint16_t>(length & 0xFFFF),
          static_cast<uint16_t>(length >> 16)};
}

uint32_t DriverBlocks(const std::vector<uint8_t>& driver) {
  uint32_t n = 0;
  for (size_t o = 0x800; o < 0x2000 && o + 16 <= driver.size(); o += 16) ++n;
  return n;
}

}  // namespace

std::vector<uint8_t> IspFrame(std::vector<uint16_t> words) {
  uint16_t sum = 0;
  for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
  words.push_back(static_cast<uint16_t>(0u - sum));
  std::vector<uint8_t> frame{'=', 'G'};
  for (uint16_t w : words) {
    for (uint8_t b : {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}) {
      const uint8_t c = Encoded(b);
      if (Escaped(c)) {
        frame.push_back('=');
        frame.push_back(static_cast<uint8_t>(c + 64));
      } else {
        frame.push_back(c);
      }
    }
  }
  frame.push_back('\r');
  return frame;
}

Bound StartUpProbeBound(bool blankCard) {
  Acc a(0);
  a.Wait(7000);
  if (blankCard) {
    // Ten probes, each a pause and a read that the silent card lets run out.
    for (int i = 0; i < 10; ++i) {
      a.Hidden(10);
      a.Wait(200);
      a.Silence();
    }
  } else {
    // The answer arrives within the pause that follows the probe; the read asks for
    // more than it holds, so it too runs its time-out.
    a.Hidden(10);
    a.Wait(200);
    a.Silence();
  }
  return a.Result();
}

// Each answer is read in pieces of 50 bytes, so the read that takes it runs its
// time-out, and the answer arrives within it.
void CommandAnswer(Acc& a, uint64_t commandBytes) {
  a.Silence();  // the drain that finds nothing
  a.Hidden(commandBytes);
  a.Silence();
}

Bound IdentifyBound() {
  Acc a(500);
  CommandAnswer(a, 11);  // "#DEVERSION\r"
  CommandAnswer(a, 9);   // "#DEVTYPE\r"
  return a.Result();
}

Bound MicroBound(const Package& p, bool handOver, const CardTiming& card) {
  Acc a(card.latencyUs);
  if (handOver) {
    for (int i = 0; i < 4; ++i) {
      a.Hidden(1);
      a.Wait(500);
    }
  } else {
    a.Wait(10);  // before the move to 9600 baud
  }
  // Boot mode through the bridge, then synchronisation at 9600.
  a.Wait(500 + 250 + 5000);
  a.Trip(1, 1, kUs9600);  // 0x00
  a.Trip(1, 1, kUs9600);  // 0x55 -> 0xAA
  // Micro kernel: two size bytes and every byte echoed.
  const uint64_t micro = p.microKernel.size() < 4000 ? p.microKernel.size() : 4000;
  a.Trip(1, 1, kUs9600, 2 + micro);
  a.CardOnly(1, kUs9600);  // 0xAA behind the last echo
  a.Wait(card.eraseMs);    // the erase, answered by a second 0xAA
  // Parameters.
  a.Trip(1, 5, kUs9600);  // 0x27
  a.Wait(1000);
  a.Silence();            // the drain that finds nothing
  a.Trip(7, 1, kUs9600);  // device selection
  a.Wait(1000);
  a.Hidden(4);
  a.Wait(4 * 1000);  // clock mode, a second after each byte; its ACK comes meanwhile
  a.Wait(1000);
  a.Trip(10, 1, kUs9600);  // bit rate
  a.Wait(50);
  a.Trip(1, 1, kUs115200);  // 0x06 at the new rate
  a.Wait(1000);
  a.Trip(1, 1, kUs115200);  // 0x40
  // Main kernel: size, pause, bytes, 2 s, checksum.
  const uint64_t mainK = p.mainKernel.size() < 4000 ? p.mainKernel.size() : 4000;
  a.Hidden(4);
  a.Wait(4 * 10 + 100);
  a.Hidden(mainK);
  a.Wait(2000);
  a.Trip(1, 1, kUs115200);
  a.Wait(1000);
  a.Trip(1, 5, kUs115200);  // 0x4F
  a.Wait(1000);
  a.Trip(1, 1, kUs115200);  // 0x43
  // Write kernel: size bytes 10 ms apart, then the bytes and the checksum.
  const uint64_t writeK = p.writeKernel.size() < 4000 ? p.writeKernel.size() : 4000;
  a.Hidden(4);
  a.Wait(4 * 10);
  a.Trip(writeK + 1, 1, kUs115200);
  // The image: eight paced blocks, the status, then the rest in 128-byte blocks.
  for (int i = 0; i < 8; ++i) {
    a.Hidden(5);
    a.Wait(5 * 5);
    a.Trip(129, 1, kUs115200);
  }
  a.Wait(1000);
  a.Trip(1, 5, kUs115200);
  const uint64_t image = p.microData.size() > 1024 ? p.microData.size() - 1024 : 0;
  a.Trip(5 + 128 + 1, 1, kUs115200, (image + 127) / 128);
  // The ending restarts the card.
  a.Wait(200 + 500 + 10000);
  return a.Result();
}

Bound DeviceBound(const Package& p, int device, uint64_t cardBytes, const CardTiming& card) {
  const std::vector<uint8_t>& image = device == 1 ? p.device1 : p.device5;
  const uint64_t size = image.size();
  // ISP answers the host waits for, and the two whose answer comes in a wait.
  const uint64_t micro = 5;
  uint64_t answers = DriverBlocks(p.driver) + 2;
  if (device == 1) {
    answers += (size + 31) / 32;
  } else {
    answers += 1 + (size - 256 + 31) / 32 + 1 + 8;
  }
  const double answerBytes = answers
                                 ? static_cast<double>(cardBytes > micro * 3 ? cardBytes - micro * 3 : 0) /
                                       static_cast<double>(answers)
                                 : 0;

  Acc a(card.latencyUs);
  DriverLoad(a, p.driver, answerBytes);
  a.Silence();  // ProgramImage's drain
  if (device == 1) {
    a.Hidden(FrameLen(SetMode(1, 0, static_cast<uint32_t>(size))));
    a.Wait(15000);
    for (uint64_t o = 0; o < size; o += 32)
      a.Trip(FrameLen(Block(0xF501, image, o, 16)), answerBytes, kUs115200);
  } else {
    a.Hidden(FrameLen(SetMode(5, 256, static_cast<uint32_t>(size - 256))));
    a.Wait(20000);
    a.Trip(FrameLen({0x0632, 0x0000}), answerBytes, kUs115200);
    a.Wait(500);
    for (uint64_t o = 256; o < size; o += 32)
      a.Trip(FrameLen(Block(0xF501, image, o, 16)), answerBytes, kUs115200);
    a.Trip(FrameLen(SetMode(5, 0, 256)), answerBytes, kUs115200);
    for (uint64_t o = 0; o < 256; o += 32)
      a.Trip(FrameLen(Block(0xF501, image, o, 16)), answerBytes, kUs115200);
  }
  MicroCommand(a);  // =MA
  MicroCommand(a);  // =MR
  MicroCommand(a);  // =ME
  return a.Result();
}

Bound FpgaBound(const Package& p, uint32_t blockSize, const CardTiming& card) {
  Acc a(card.latencyUs);
  a.Silence();  // the discarding read before the time-outs are set
  const std::string command = "#FLASHW " + std::to_string(p.fpga.size()) + "\r";
  const std::string answer = "A" + std::to_string(blockSize) + "S";
  a.Trip(command.size(), static_cast<double>(answer.size()), kUs115200);
  for (size_t at = 0; at < p.fpga.size(); at += blockSize) {
    const size_t len = p.fpga.size() - at < blockSize ? p.fpga.size() - at : blockSize;
    for (size_t g = 0; g < len; g += 32) {
      const size_t n = len - g < 32 ? len - g : 32;
      a.Trip(n + 2, 1, kUs115200);  // the group, its checksum, "."
    }
    a.CardOnly(1, kUs115200);  // the block's closing "A"
    if (at + len < p.fpga.size()) {
      a.Push(1, kUs115200);  // CR, ahead of the next block's bytes
    } else {
      a.Hidden(1);
    }
  }
  return a.Result();
}

Bound EdidBound(const Package& p, const CardTiming& card) {
  Acc a(card.latencyUs);
  a.Silence(kEdidTimeoutMs);  // the drain that finds nothing
  a.Hidden(8);
  a.Wait(500);
  a.Trip(1, 1, kUs115200, p.edid.size());  // each byte and its "."
  a.Trip(1, 2, kUs115200);                 // checksum, "~" and "S"
  return a.Result();
}

Bound ClosingBound() {
  Acc a(0);
  a.Wait(5000 + 500);
  return a.Result();
}
