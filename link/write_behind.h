// Bytes handed to the port, held until they make one driver call, so that writers
// that hand over a byte at a time cost no driver call per byte. The holder passes
// them on when a packet's worth is in and whenever the port's owner asks (before any
// other port call and before the program waits). Bytes go out in order, each once; a
// driver failure drops what was held and shows at the next call.
#pragma once
#include <cstdint>
#include <functional>

class WriteBehind {
public:
  // A USB bridge's packet.
  static constexpr uint32_t kCapacity = 64;
  // One driver call: bytes accepted (0 when the line took none in time), or -1.
  using Sink = std::function<int32_t(const uint8_t* bytes, uint32_t n)>;

  // Bytes taken (0 when held bytes the driver would not take leave no room), or -1
  // on a failure of this call's driver call or of an earlier one not yet reported.
  int32_t Write(const uint8_t* bytes, uint32_t n, const Sink& sink);
  // Passes on what is held while the driver takes some; a failure is kept for
  // TakeFailure and the next Write.
  void Flush(const Sink& sink);
  // True once for each failure not yet reported.
  bool TakeFailure();
  uint32_t Held() const { return held_; }

private:
  void Pass(const Sink& sink);

  uint8_t bytes_[kCapacity];
  uint32_t held_ = 0;
  bool failed_ = false;
};
