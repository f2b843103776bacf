#include <cstring>

#include "link/console.h"
#include "link/helpers.h"
#include "link/lserie.h"
#include "link/tick.h"
#include "vxp/viper_pgm.h"

namespace {
constexpr uint32_t kAnswerDeadlineMs = 3000;
constexpr int kAnswerReads = 10;  // re-reads after the first
constexpr int kFrameCap = 255;
constexpr int kRefusalsBeforeExit = 5;
constexpr uint32_t kMicroDeadlineMs = 10000;
constexpr int kMicroReReads = 5;
constexpr uint32_t kMicroDrainMs = 5000;

enum class Collect { Idle, Prefix, Body };

bool Refused(const uint16_t* message, const uint16_t* answer) {
  return (answer[0] & 0x0FFF) == kNack || answer[0] == message[0];
}
}  // namespace

int ViperPgm::ReadISPAnswer(uint8_t* buffer) {
  const uint32_t start = GetTick();
  Collect state = Collect::Idle;
  int count = 0;
  bool complete = false;
  bool failed = false;
  while (!complete && !failed && count < kFrameCap) {
    uint8_t in[5];
    const int32_t got = link_->Read(sizeof in, in, 0);
    if (got <= 0) failed = true;
    if (GetTick() - start > kAnswerDeadlineMs) failed = true;
    for (int32_t i = 0; i < got && !complete; ++i) {
      const uint8_t b = in[i];
      if (state == Collect::Idle) {
        if (b == '=') {
          buffer[0] = b;
          count = 1;
          state = Collect::Prefix;
        }
      } else if (state == Collect::Prefix) {
        if (b == 'G') {
          buffer[count++] = b;
          state = Collect::Body;
        } else if (b != '=') {
          count = 0;
          state = Collect::Idle;
        }
      } else {
        buffer[count++] = b;
        if (b == 'G' && buffer[count - 2] == '=') {
          buffer[0] = '=';
          buffer[1] = 'G';
          count = 2;
        } else if (b == '\r') {
          complete = true;
        }
      }
    }
  }
  return failed ? 0 : count;
}

int ViperPgm::SendISP(uint16_t* message, uint16_t* answer, uint32_t waitMs) {
  SetISPChecksum(message);
  uint8_t bytes[2 * kMaxWords];
  const int byteCount = IspToBytes(message, bytes);
  uint8_t frame[2 * 2 * kMaxWords + 4];
  const int frameLength = EncodeISPFrame(frame, bytes, byteCount);
  const int32_t written = link_->Write(static_cast<uint32_t>(frameLength), frame, 1);
  if (written == 0 || written == -1) return 0;
  if (waitMs > 0) Delay(waitMs);

  uint8_t received[kAnswerBufferSize];
  int retries = 0;
  int length = ReadISPAnswer(received);
  while (length == 0) {
    if (retries >= kAnswerReads) {
      ConsoleWrite("\nUnable to send command. Exit.SendISP\n");
      return 0;
    }
    ConsoleWrite("\nTimeout. Retry...SendISP\n");
    ++retries;
    length = ReadISPAnswer(received);
  }

  // Short answers leave their missing words at zero instead of stale bytes.
  uint8_t decoded[kAnswerBufferSize] = {};
  const int decodedLength = length >= 3 ? DecodeISPFrame(decoded, received + 2, length - 3) : 0;
  const int n = decoded[1] >> 4;
  const int expected = 2 * (n + 3);
  if (decodedLength != expected || decodedLength < 6)
    ConsolePrintf("\n%d - %d , Incompatible reception with command.\n", decodedLength, expected);
  for (int i = 0; i < n + 3; ++i)
    answer[i] = static_cast<uint16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
  if (!CheckISPChecksum(answer)) ConsoleWrite("\nBad checksum\n");
  if (!Refused(message, answer)) return 1;

  if (answer[2] == kGspiTimeout) ConsoleWrite("\nGSPI Timeout\n");
  if (retries >= kRefusalsBeforeExit) {
    ConsoleWrite("\nUnable to send command. Exit.\n");
    PrintISPWords(answer);
    return 0;
  }
  ConsoleWrite("\nNACK received. Retry ... \n");
  PrintISPWords(message);
  PrintISPWords(answer);
  if ((answer[1] & 0x0FFF) != (message[0] & 0x0FFF))
    ConsolePrintf("\nNACK on unknown command. 0x%04x != 0x%04x\n", answer[1] & 0x0FFF,
                  message[0] & 0x0FFF);
  return 0;
}

int ViperPgm::ReadMicroAnswer() {
  const uint32_t start = GetTick();
  enum { Idle, Prefix, Status } state = Idle;
  int result = 0;
  while (result == 0) {
    uint8_t in[10];
    const int32_t got = link_->Read(sizeof in, in, 0);
    if (GetTick() - start > kMicroDeadlineMs) result = 4;
    for (int32_t i = 0; i < got; ++i) {
      const uint8_t b = in[i];
      if (state == Idle) {
        if (b == '=') state = Prefix;
      } else if (state == Prefix) {
        if (b == 'M') state = Status;
        else if (b != '=') state = Idle;
      } else {
        if (b == '*') {
          result = 1;
        } else if (b == '~') {
          ConsoleWrite("\nInvalid command from micro ...");
          result = 2;
        } else {
          ConsolePrintf("\nInvalid answer from micro ... %c", b);
          result = 3;
        }
        break;
      }
    }
  }
  return result;
}

int ViperPgm::SendMicro(const char* command, int length) {
  const uint32_t start = GetTick();
  for (;;) {
    uint8_t drain[300];
    if (link_->Read(sizeof drain, drain, 0) <= 0) break;
    if (GetTick() - start >= kMicroDrainMs) break;
  }
  const int32_t written = link_->Write(static_cast<uint32_t>(length), command, 1);
  if (written == 0 || written == -1) {
    ConsoleWrite("\nfailed send command.");
    return 0;
  }
  int reReads = 0;
  int result = ReadMicroAnswer();
  while (result == 4) {
    if (reReads >= kMicroReReads) {
      ConsoleWrite("\nUnable to send command. Exit. SendMicro");
      ConsoleWrite("\nfailed send command.");
      return 0;
    }
    ConsoleWrite("\nTimeout. Retry...SEndMicro");
    ++reReads;
    result = ReadMicroAnswer();
  }
  if (result != 1) {
    ConsolePrintf("\n%.*s\n", length, command);
    ConsoleWrite("\nfailed send command.");
    return 0;
  }
  return 1;
}

void ViperPgm::DrainPort(uint32_t chunk) {
  uint8_t drain[1024];
  if (chunk > sizeof drain) chunk = sizeof drain;
  while (link_->Read(chunk, drain, 0) > 0) {
  }
}
