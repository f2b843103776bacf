/*
 * Shifts each message byte by 42, modulo 256, and escapes the results that may not appear in a
 * body; decoding reverses both.
 */
#include "cardsim/vxp_sim.h"

namespace cardsim {

std::vector<uint8_t> VxpEncodeBody(const std::vector<uint8_t>& message) {
  std::vector<uint8_t> body;
  for (uint8_t m : message) {
    const uint8_t c = static_cast<uint8_t>(m + 42);
    switch (c) {
      case 0x00:
      case 0x09:
      case 0x0A:
      case 0x0D:
      case 0x3D:
        // 0xD6 + 42 wraps to 0x00 and is written as 3D 40; decoding takes 64 and 42 off again.
        body.push_back(0x3D);
        body.push_back(static_cast<uint8_t>(c + 64));
        break;
      default: body.push_back(c);
    }
  }
  return body;
}

bool VxpDecodeBody(const std::vector<uint8_t>& body, std::vector<uint8_t>& message) {
  message.clear();
  bool escape = false;
  for (uint8_t b : body) {
    if (escape) {
      message.push_back(static_cast<uint8_t>(b - 64 - 42));
      escape = false;
    } else if (b == 0x3D) {
      escape = true;
    } else {
      message.push_back(static_cast<uint8_t>(b - 42));
    }
  }
  // A body that ends inside an escape is refused.
  return !escape;
}

}  // namespace cardsim
