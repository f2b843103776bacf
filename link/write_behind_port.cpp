#include "link/write_behind_port.h"

WriteBehindPort::WriteBehindPort(std::unique_ptr<PortBackend> port)
    : port_(std::move(port)),
      sink_([this](const uint8_t* bytes, uint32_t n) { return port_->WriteSome(bytes, n); }) {}

WriteBehindPort::~WriteBehindPort() { behind_.Flush(sink_); }

bool WriteBehindPort::Settled() {
  behind_.Flush(sink_);
  return !behind_.TakeFailure();
}

bool WriteBehindPort::SetTimeouts(const PortTimeouts& t) { return Settled() && port_->SetTimeouts(t); }

bool WriteBehindPort::SetQueues(uint32_t inBytes, uint32_t outBytes) {
  return Settled() && port_->SetQueues(inBytes, outBytes);
}

bool WriteBehindPort::GetLine(LineSettings& line) { return Settled() && port_->GetLine(line); }

bool WriteBehindPort::SetLine(const LineSettings& line) { return Settled() && port_->SetLine(line); }

int32_t WriteBehindPort::WriteSome(const uint8_t* bytes, uint32_t n) {
  return behind_.Write(bytes, n, sink_);
}

int32_t WriteBehindPort::ReadSome(uint8_t* buffer, uint32_t n) {
  return Settled() ? port_->ReadSome(buffer, n) : -1;
}

bool WriteBehindPort::SetRts(bool on) { return Settled() && port_->SetRts(on); }

bool WriteBehindPort::SetDtr(bool on) { return Settled() && port_->SetDtr(on); }

// The bridge calls' own failure codes are non-zero; a failed flush is one too.
int WriteBehindPort::BridgeWriteLatch(uint8_t mask, uint8_t latch) {
  return Settled() ? port_->BridgeWriteLatch(mask, latch) : -1;
}

int WriteBehindPort::BridgePartNumber(uint8_t* partNumber) {
  return Settled() ? port_->BridgePartNumber(partNumber) : -1;
}

void WriteBehindPort::FlushWrites() { behind_.Flush(sink_); }
