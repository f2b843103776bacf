// A port on which every call succeeds and nothing ever arrives: test ports derive
// from it and override only the calls they script.
#pragma once
#include <cstdint>

#include "link/port_backend.h"

class NullPort : public PortBackend {
public:
  bool SetTimeouts(const PortTimeouts&) override { return true; }
  bool SetQueues(uint32_t, uint32_t) override { return true; }
  bool GetLine(LineSettings& line) override {
    line = line_;
    return true;
  }
  bool SetLine(const LineSettings& line) override {
    line_ = line;
    return true;
  }
  int32_t WriteSome(const uint8_t*, uint32_t n) override { return static_cast<int32_t>(n); }
  int32_t ReadSome(uint8_t*, uint32_t) override { return 0; }
  bool SetRts(bool) override { return true; }
  bool SetDtr(bool) override { return true; }
  int BridgeWriteLatch(uint8_t, uint8_t) override { return 0; }
  int BridgePartNumber(uint8_t*) override { return 0; }
  uint32_t LastError() override { return 0; }

protected:
  LineSettings line_;
};
