// ISP frames for the scripted port's answers, written from the byte rule.
#pragma once
#include <cstdint>
#include <vector>

// An ISP frame written from the byte rule, independent of both codecs.
inline std::vector<uint8_t> TestFrame(std::vector<uint16_t> words, bool withChecksum = true) {
  if (withChecksum) {
    uint16_t sum = 0;
    for (uint16_t w : words) sum = static_cast<uint16_t>(sum + w);
    words.push_back(static_cast<uint16_t>(0x10000 - sum));
  }
  std::vector<uint8_t> frame = {'=', 'G'};
  for (uint16_t w : words) {
    for (uint8_t b : {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}) {
      const uint8_t c = static_cast<uint8_t>(b + 42);
      if (c == 0 || c == 9 || c == 10 || c == 13 || c == 0x3D) {
        frame.push_back(0x3D);
        frame.push_back(static_cast<uint8_t>(c + 64));
      } else {
        frame.push_back(c);
      }
    }
  }
  frame.push_back('\r');
  return frame;
}

inline std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
