// The one internal interface behind LSerie. Each platform (termios, Win32) and the
// in-process simulated card provide a backend; protocol code never sees which.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class StopBits : uint8_t { One = 0, OneFive = 1, Two = 2 };

struct LineSettings {
  uint32_t baud = 0;
  uint8_t byteSize = 8;
  uint8_t parity = 0;  // 0 none, 1 odd, 2 even
  StopBits stopBits = StopBits::One;
};

// The five time-out values, in milliseconds.
struct PortTimeouts {
  uint32_t readInterval = 0;
  uint32_t readMultiplier = 0;
  uint32_t readConstant = 0;
  uint32_t writeMultiplier = 0;
  uint32_t writeConstant = 0;
};

class PortBackend {
public:
  virtual ~PortBackend() = default;
  virtual bool SetTimeouts(const PortTimeouts& t) = 0;
  virtual bool SetQueues(uint32_t inBytes, uint32_t outBytes) = 0;
  virtual bool GetLine(LineSettings& line) = 0;
  virtual bool SetLine(const LineSettings& line) = 0;
  // One blocking write call: bytes accepted, or -1.
  virtual int32_t WriteSome(const uint8_t* bytes, uint32_t n) = 0;
  // One read call under the read time-out: bytes received (0 = none in time), or -1.
  virtual int32_t ReadSome(uint8_t* buffer, uint32_t n) = 0;
  virtual bool SetRts(bool on) = 0;
  virtual bool SetDtr(bool on) = 0;
  // The CP210x bridge on this port's handle: 0 when done, anything else a failure.
  virtual int BridgeWriteLatch(uint8_t mask, uint8_t latch) = 0;
  virtual int BridgePartNumber(uint8_t* partNumber) = 0;
  // The platform's last error code, for messages that show it.
  virtual uint32_t LastError() = 0;
  // True once a failed call showed that the port itself has gone (unplugged, hung up),
  // as opposed to a read that timed out; the platform's reason for the message.
  virtual bool Gone() { return false; }
  virtual std::string GoneReason() { return std::string(); }
  // The next answer is at least `bytes` long (its caller knows the framing): a
  // backend whose driver calls are dear may wait for that many in one call, and
  // look for no more once they are in. Reads return the same bytes either way.
  virtual void ExpectAnswer(uint32_t bytes) { (void)bytes; }
  // Puts on the wire what a backend holds back of earlier writes; the program calls it
  // before it waits. A failure shows at the next call.
  virtual void FlushWrites() {}
  // True once for a failure of held bytes not yet shown to a call.
  virtual bool TakeWriteFailure() { return false; }
};

// Opens a port by its configured name (e.g. "COM7"); null when it cannot be opened.
using PortOpener = std::function<std::unique_ptr<PortBackend>(const char* name)>;

std::unique_ptr<PortBackend> OpenPlatformPort(const char* name);  // serial_posix.cpp / serial_win32.cpp

// Tests install the in-process card here; an empty opener restores the platform's.
void SetPortOpener(PortOpener opener);
std::unique_ptr<PortBackend> OpenPort(const char* name);
