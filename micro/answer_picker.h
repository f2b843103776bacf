// Picks one "#" answer out of whatever the card sends. Pure: bytes in, state out,
// so it can be driven without a port.
#pragma once
#include <cstddef>
#include <cstdint>

enum class PickState { Waiting, Collecting, Complete, TooLong };

class AnswerPicker {
public:
  // Characters an answer may hold before its terminator, the "#" counted.
  static constexpr size_t kMaxChars = 40;
  // Bytes the answer buffer needs: the characters, a terminator and the NUL.
  static constexpr size_t kMinBuffer = kMaxChars + 2;

  // `answer` holds at least kMinBuffer bytes; it is emptied here.
  explicit AnswerPicker(char* answer);

  // Examines bytes in order and stops at the one that ends the answer;
  // returns how many were examined. Bytes behind that one are left alone.
  size_t Feed(const uint8_t* bytes, size_t n);
  PickState State() const { return state_; }
  bool Done() const { return state_ == PickState::Complete || state_ == PickState::TooLong; }
  size_t Length() const { return length_; }

private:
  void Take(uint8_t b);
  void Store(uint8_t b);

  char* answer_;
  size_t length_ = 0;
  PickState state_ = PickState::Waiting;
  uint8_t previous_ = 0;
};
