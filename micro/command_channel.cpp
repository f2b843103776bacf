#include <cstdint>

#include "link/lserie.h"
#include "link/port_waits.h"
#include "micro/answer_picker.h"
#include "micro/micro_pgm.h"

namespace {
constexpr uint32_t kAnswerTimeoutMs = 2000;
constexpr uint32_t kDiscardTimeoutMs = 2000;
constexpr uint32_t kDiscardChunk = 300;
constexpr uint32_t kAnswerChunk = 50;
constexpr int kAnswerReads = 4;

// An earlier answer arriving late must not be taken for the new one.
void DiscardPending(LSerie& link) {
  uint8_t scratch[kDiscardChunk];
  DrainUntilQuiet(link, scratch, kDiscardChunk, Deadline(kDiscardTimeoutMs));
}
}  // namespace

int MicroPgm::SendCommand(const char* command, int32_t count, char* answer) {
  if (!answer) return 0;
  answer[0] = '\0';
  if (!command || count < 0 || !link_) return 0;
  DiscardPending(*link_);
  for (int32_t i = 0; i < count; ++i) {
    if (WriteFailed(link_->Write(1, command + i, 1))) return 0;
  }
  if (!link_->Sent()) return 0;
  for (int read = 0; read < kAnswerReads; ++read) {
    const int result = ReadAnswer(answer);
    if (result == 4) return 1;
    if (result == 0) return 0;
  }
  return 0;
}

int MicroPgm::ReadAnswer(char* answer) {
  if (!answer) return 2;
  AnswerPicker picker(answer);
  if (!link_) return 2;
  const Deadline deadline(kAnswerTimeoutMs);
  uint8_t chunk[kAnswerChunk];
  for (;;) {
    int32_t n = link_->Read(kAnswerChunk, chunk, 0);
    if (n < 0) n = 0;
    const bool timedOut = deadline.Passed();
    picker.Feed(chunk, static_cast<size_t>(n));
    if (picker.State() == PickState::Complete) return 4;
    if (picker.State() == PickState::TooLong) return 0;
    if (timedOut) return 2;
  }
}

// One answer wait, not the channel's four: a card that fell silent is not waited for.
bool MicroPgm::CardAnswers() {
  if (!link_) return false;
  DiscardPending(*link_);
  static const char kProbe[] = "#DEVTYPE\r";
  if (WriteFailed(link_->Write(sizeof kProbe - 1, kProbe, 1))) return false;
  char answer[kAnswerSize] = "";
  return ReadAnswer(answer) == 4;
}
