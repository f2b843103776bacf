#include "link/write_behind.h"

#include <cstring>

int32_t WriteBehind::Write(const uint8_t* bytes, uint32_t n, const Sink& sink) {
  if (TakeFailure()) return -1;
  if (held_ > 0 && held_ + n > kCapacity) {
    Pass(sink);
    if (TakeFailure()) return -1;
  }
  // A packet's worth or more with nothing held goes out as it came, in one call.
  if (held_ == 0 && n >= kCapacity) return sink(bytes, n);
  const uint32_t k = n < kCapacity - held_ ? n : kCapacity - held_;
  std::memcpy(bytes_ + held_, bytes, k);
  held_ += k;
  if (k > 0 && held_ == kCapacity) Pass(sink);
  return static_cast<int32_t>(k);
}

void WriteBehind::Flush(const Sink& sink) {
  while (held_ > 0 && !failed_) {
    const uint32_t before = held_;
    Pass(sink);
    // The line took nothing in time: the bytes stay for a later call.
    if (held_ == before) break;
  }
}

bool WriteBehind::TakeFailure() {
  const bool failed = failed_;
  failed_ = false;
  return failed;
}

void WriteBehind::Pass(const Sink& sink) {
  const int32_t done = sink(bytes_, held_);
  if (done < 0) {
    // What the driver may have sent of them is unknown: none is sent again.
    failed_ = true;
    held_ = 0;
    return;
  }
  const uint32_t k = static_cast<uint32_t>(done) < held_ ? static_cast<uint32_t>(done) : held_;
  std::memmove(bytes_, bytes_ + k, held_ - k);
  held_ -= k;
}
