// The system's one serial port.
#pragma once
#include <cstdint>
#include <memory>

#include "link/port_backend.h"

class LSerie {
public:
  LSerie();
  virtual ~LSerie();
  LSerie(const LSerie&) = delete;
  LSerie& operator=(const LSerie&) = delete;

  bool Open(const char* portName, int32_t baud, int32_t byteSize, int32_t parity, float stopBits);
  bool Open8N1(const char* portName, int32_t baud);
  bool SetTimeout(uint32_t ms);
  bool SetBaudRate(uint32_t baud);
  int32_t Write(uint32_t count, const void* bytes, uint8_t all);
  int32_t Read(uint32_t count, void* buffer, uint8_t all);
  bool SetRts(uint8_t on);
  bool SetDtr(uint8_t on);
  void Close();

  bool IsOpen() const { return port_ != nullptr; }
  PortBackend* Backend() { return port_.get(); }
  uint32_t LastError();
  uint32_t BaudRate() const { return line_.baud; }

  static constexpr uint32_t kQueueSize = 8192;
  static constexpr size_t kMaxPortName = 23;
  // Write calls in a row that accept nothing before a Write with the all flag gives up.
  static constexpr int kMaxStalledWrites = 10;

private:
  std::unique_ptr<PortBackend> port_;
  PortTimeouts timeouts_;
  LineSettings line_;
  uint32_t queueSize_ = kQueueSize;
};
