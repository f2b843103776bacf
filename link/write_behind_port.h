// A port whose writes go through a WriteBehind: what it holds goes out before every
// other call on the port, on FlushWrites and when the port is closed.
#pragma once
#include <memory>

#include "link/port_backend.h"
#include "link/write_behind.h"

class WriteBehindPort : public PortBackend {
public:
  explicit WriteBehindPort(std::unique_ptr<PortBackend> port);
  ~WriteBehindPort() override;

  bool SetTimeouts(const PortTimeouts& t) override;
  bool SetQueues(uint32_t inBytes, uint32_t outBytes) override;
  bool GetLine(LineSettings& line) override;
  bool SetLine(const LineSettings& line) override;
  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override;
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override;
  bool SetRts(bool on) override;
  bool SetDtr(bool on) override;
  int BridgeWriteLatch(uint8_t mask, uint8_t latch) override;
  int BridgePartNumber(uint8_t* partNumber) override;
  uint32_t LastError() override { return port_->LastError(); }
  bool Gone() override { return port_->Gone(); }
  std::string GoneReason() override { return port_->GoneReason(); }
  void ExpectAnswer(uint32_t bytes) override { port_->ExpectAnswer(bytes); }
  void FlushWrites() override;
  bool TakeWriteFailure() override { return behind_.TakeFailure(); }

private:
  // Flushes; false when this or an earlier flush failed and was not yet reported.
  bool Settled();

  std::unique_ptr<PortBackend> port_;
  WriteBehind behind_;
  WriteBehind::Sink sink_;
};
