#include <cstring>

#include "core/console.h"
#include "core/delay.h"
#include "core/interrupt.h"
#include "link/lserie.h"
#include "link/port_waits.h"
#include "vxp/viper_pgm.h"

namespace {
constexpr uint32_t kAnswerDeadlineMs = 3000;
constexpr int kAnswerReads = 10;  // re-reads after the first
constexpr int kFrameCap = 255;
constexpr int kAnswerPiece = 5;
// "=G", three words (six bytes of at least one character each) and the CR.
constexpr uint32_t kShortestAnswer = 9;
constexpr int kRefusalsBeforeExit = 5;
constexpr uint32_t kMicroDeadlineMs = 10000;
constexpr int kMicroReReads = 5;
constexpr int kMicroPiece = 10;
constexpr uint32_t kMicroDrainMs = 5000;

enum class Collect { Idle, Prefix, Body };

bool Refused(const uint16_t* message, const uint16_t* answer) {
  return (answer[0] & 0x0FFF) == kNack || answer[0] == message[0];
}

// Collects one "=G" frame, a byte at a time.
class FrameCollector {
public:
  explicit FrameCollector(uint8_t* buffer) : buffer_(buffer) {}
  // False once the frame is complete.
  bool Take(uint8_t b) {
    if (state_ == Collect::Idle) {
      if (b == '=') {
        buffer_[0] = b;
        count_ = 1;
        state_ = Collect::Prefix;
      }
    } else if (state_ == Collect::Prefix) {
      if (b == 'G') {
        buffer_[count_++] = b;
        state_ = Collect::Body;
      } else if (b != '=') {
        count_ = 0;
        state_ = Collect::Idle;
      }
    } else {
      buffer_[count_++] = b;
      if (b == 'G' && buffer_[count_ - 2] == '=') {
        buffer_[0] = '=';
        buffer_[1] = 'G';
        count_ = 2;
      } else if (b == '\r') {
        complete_ = true;
      }
    }
    return !complete_;
  }
  bool Complete() const { return complete_; }
  int Count() const { return count_; }

private:
  uint8_t* buffer_;
  Collect state_ = Collect::Idle;
  int count_ = 0;
  bool complete_ = false;
};

// Finds the status character behind "=M": 1 accepted, 2 refused, 3 another
// character, 0 not yet.
class MicroScanner {
public:
  int Take(uint8_t b) {
    if (state_ == Idle) {
      if (b == '=') state_ = Prefix;
    } else if (state_ == Prefix) {
      if (b == 'M') state_ = Status;
      else if (b != '=') state_ = Idle;
    } else if (b == '*') {
      return 1;
    } else if (b == '~') {
      ConsoleWrite("\nInvalid command from micro ...");
      return 2;
    } else {
      ConsolePrintf("\nInvalid answer from micro ... %c", b);
      return 3;
    }
    return 0;
  }

private:
  enum { Idle, Prefix, Status } state_ = Idle;
};
}  // namespace

// The answer is read in pieces of up to five bytes, as its framing asks; each
// piece is taken a byte at a time so that the read ends with the frame's CR
// instead of waiting out the time-out for bytes that will not come.
int ViperPgm::ReadISPAnswer(uint8_t* buffer) {
  const Deadline deadline(kAnswerDeadlineMs);
  FrameCollector frame(buffer);
  bool failed = false;
  while (!frame.Complete() && !failed && frame.Count() < kFrameCap) {
    int got = 0;
    uint8_t b = 0;
    while (got < kAnswerPiece && link_->Read(1, &b, 0) == 1) {
      ++got;
      if (!frame.Take(b)) break;
    }
    if (got == 0) failed = true;
    if (deadline.Passed()) failed = true;
  }
  return failed ? 0 : frame.Count();
}

int ViperPgm::SendISP(uint16_t* message, uint16_t* answer, uint32_t waitMs) {
  SetISPChecksum(message);
  uint8_t bytes[2 * kMaxWords];
  const int byteCount = IspToBytes(message, bytes);
  uint8_t frame[2 * 2 * kMaxWords + 4];
  const int frameLength = EncodeISPFrame(frame, bytes, byteCount);
  if (WriteFailed(link_->Send(static_cast<uint32_t>(frameLength), frame))) return 0;
  if (waitMs > 0) Delay(waitMs);
  link_->ExpectAnswer(kShortestAnswer);

  uint8_t received[kAnswerBufferSize];
  int retries = 0;
  int length = ReadISPAnswer(received);
  while (length == 0) {
    // A stop says nothing more; a silent card is not asked again.
    if (RunStopping()) return 0;
    if (retries >= kAnswerReads || CardSilent()) {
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
  bool whole = true;
  if (decodedLength != expected || decodedLength < 6) {
    ConsolePrintf("\n%d - %d , Incompatible reception with command.\n", decodedLength, expected);
    whole = false;
  }
  for (int i = 0; i < n + 3; ++i)
    answer[i] = static_cast<uint16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
  if (!CheckISPChecksum(answer)) {
    ConsoleWrite("\nBad checksum\n");
    whole = false;
  }
  // A damaged answer may be a refusal with a flipped bit: taken as one, so the
  // caller's recovery re-sends the command or re-reads the block.
  if (whole && !Refused(message, answer)) return 1;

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
    ConsolePrintf("\nNACK on unknown command. 0x%04x != 0x%04x\n", answer[1] & 0x0FFF, message[0] & 0x0FFF);
  return 0;
}

// Reads the "=M" acknowledgement in pieces of up to ten bytes, each taken a byte
// at a time so that a read ends with the status character; what follows it stays
// in the port for the next drain.
int ViperPgm::ReadMicroAnswer() {
  const Deadline deadline(kMicroDeadlineMs);
  MicroScanner scanner;
  int result = 0;
  while (result == 0) {
    int got = 0;
    int decided = 0;
    uint8_t b = 0;
    while (got < kMicroPiece && decided == 0 && link_->Read(1, &b, 0) == 1) {
      ++got;
      decided = scanner.Take(b);
    }
    if (deadline.Passed()) result = 4;
    if (decided != 0) result = decided;
  }
  return result;
}

int ViperPgm::SendMicro(const char* command, int length) {
  uint8_t drain[300];
  DrainUntilQuiet(*link_, drain, sizeof drain, Deadline(kMicroDrainMs));
  if (WriteFailed(link_->Send(static_cast<uint32_t>(length), command))) {
    ConsoleWrite("\nfailed send command.");
    return 0;
  }
  int reReads = 0;
  int result = ReadMicroAnswer();
  while (result == 4) {
    if (RunStopping()) return 0;
    if (reReads >= kMicroReReads || CardSilent()) {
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
  // A card that never stops talking must not hold the program: 5 s, as the other drains.
  DrainUntilQuiet(*link_, drain, chunk, Deadline(5000));
}
