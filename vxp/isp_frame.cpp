#include <cstddef>

#include "core/console.h"
#include "vxp/viper_pgm.h"

namespace {
bool NeedsEscape(uint8_t c) { return c == 0x00 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0x3D; }
}  // namespace

int IspWordCount(const uint16_t* message) { return (message[0] >> 12) + 3; }

void SetISPChecksum(uint16_t* message) {
  const int count = IspWordCount(message) - 1;
  uint16_t sum = 0;
  for (int i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + message[i]);
  message[count] = static_cast<uint16_t>(0u - sum);
}

bool CheckISPChecksum(const uint16_t* message) {
  const int count = IspWordCount(message) - 1;
  uint16_t sum = 0;
  for (int i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + message[i]);
  return message[count] == static_cast<uint16_t>(0u - sum);
}

int EncodeISPFrame(uint8_t* out, const uint8_t* bytes, int count) {
  int n = 0;
  out[n++] = '=';
  out[n++] = 'G';
  for (int i = 0; i < count; ++i) {
    const uint8_t c = static_cast<uint8_t>(bytes[i] + 42);
    if (NeedsEscape(c)) {
      out[n++] = '=';
      out[n++] = static_cast<uint8_t>(c + 64);
    } else {
      out[n++] = c;
    }
  }
  out[n++] = '\r';
  out[n] = '\0';
  return n;
}

int DecodeISPFrame(uint8_t* out, const uint8_t* frame, int count) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t value = frame[i];
    if (value == '=') {
      // A trailing "=" has no byte to unescape; it is dropped.
      if (++i >= count) break;
      value = static_cast<uint8_t>(frame[i] - 64);
    }
    out[n++] = static_cast<uint8_t>(value - 42);
  }
  return n;
}

int IspToBytes(const uint16_t* words, uint8_t* bytes) {
  const int count = IspWordCount(words);
  for (int i = 0; i < count; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
  }
  return 2 * count;
}

void PrintISPWords(const uint16_t* words) {
  const int count = IspWordCount(words);
  for (int i = 0; i < count; ++i) ConsolePrintf("0x%04x ", words[i]);
  ConsoleWrite("\n");
}
