#include "micro/answer_picker.h"

namespace {
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
constexpr uint8_t kApostrophe = 39;
}  // namespace

AnswerPicker::AnswerPicker(char* answer) : answer_(answer) { answer_[0] = '\0'; }

size_t AnswerPicker::Feed(const uint8_t* bytes, size_t n) {
  size_t i = 0;
  while (i < n && !Done()) {
    Take(bytes[i]);
    previous_ = bytes[i];
    ++i;
  }
  return i;
}

void AnswerPicker::Take(uint8_t b) {
  if (state_ == PickState::Waiting) {
    if (b == '#') {
      state_ = PickState::Collecting;
      Store(b);
    }
    return;
  }
  // A "#" directly followed by an apostrophe starts no answer.
  if (b == kApostrophe && previous_ == '#') {
    length_ = 0;
    answer_[0] = '\0';
    state_ = PickState::Waiting;
    return;
  }
  if (b == kCr || b == kLf) {
    Store(b);
    state_ = PickState::Complete;
    return;
  }
  if (b == '#') {
    state_ = PickState::Complete;
    return;
  }
  if (length_ >= kMaxChars) {
    state_ = PickState::TooLong;
    return;
  }
  Store(b);
}

void AnswerPicker::Store(uint8_t b) {
  answer_[length_++] = static_cast<char>(b);
  answer_[length_] = '\0';
}
