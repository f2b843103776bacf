#include "link/serial_win32.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "link/driver_fill.h"
#include "link/port_backend.h"
#include "link/read_ahead.h"
#include "link/write_behind_port.h"

namespace {
class Win32Port : public PortBackend {
public:
  explicit Win32Port(HANDLE h) : h_(h) {}
  ~Win32Port() override { CloseHandle(h_); }

  // The read values are kept for ReadAhead; the driver reads under its own rule
  // (FillFromDriver, ReadUnder), and gets the write values at once.
  bool SetTimeouts(const PortTimeouts& t) override {
    timeouts_ = t;
    COMMTIMEOUTS ct = applied_;
    ct.WriteTotalTimeoutMultiplier = t.writeMultiplier;
    ct.WriteTotalTimeoutConstant = t.writeConstant;
    return Apply(ct);
  }

  bool SetQueues(uint32_t inBytes, uint32_t outBytes) override {
    return Check(SetupComm(h_, inBytes, outBytes));
  }

  // Windows numbers parity (none, odd, even, mark, space) and stop bits (1, 1.5, 2)
  // the way LineSettings does.
  bool GetLine(LineSettings& line) override {
    DCB dcb;
    if (!ReadState(dcb)) return false;
    line.baud = dcb.BaudRate;
    line.byteSize = dcb.ByteSize;
    line.parity = dcb.Parity;
    line.stopBits = static_cast<StopBits>(dcb.StopBits);
    return true;
  }

  bool SetLine(const LineSettings& line) override {
    DCB dcb;
    if (!ReadState(dcb)) return false;
    if (!lineKnown_) ApplyKnownLineState(dcb);
    dcb.BaudRate = line.baud;
    dcb.ByteSize = line.byteSize;
    dcb.Parity = line.parity;
    dcb.StopBits = static_cast<BYTE>(line.stopBits);
    if (!Check(SetCommState(h_, &dcb))) return false;
    lineKnown_ = true;
    return true;
  }

  int32_t WriteSome(const uint8_t* bytes, uint32_t n) override {
    DWORD done = 0;
    if (!WriteFile(h_, bytes, n, &done, nullptr)) return Failed();
    return static_cast<int32_t>(done);
  }

  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    return ahead_.Read(buffer, n, timeouts_,
                       [this](uint8_t* dest, uint32_t space, uint32_t waitMs, uint32_t want) {
                         return fill_.Fill(dest, space, waitMs, want);
                       });
  }

  void ExpectAnswer(uint32_t bytes) override { fill_.Announce(bytes, ahead_.Held()); }

  bool SetRts(bool on) override { return Escape(on ? SETRTS : CLRRTS); }
  bool SetDtr(bool on) override { return Escape(on ? SETDTR : CLRDTR); }

  int BridgeWriteLatch(uint8_t mask, uint8_t latch) override { return DllWriteLatch(h_, mask, latch); }
  int BridgePartNumber(uint8_t* partNumber) override { return DllPartNumber(h_, partNumber); }

  uint32_t LastError() override { return lastError_; }
  bool Gone() override { return gone_; }
  std::string GoneReason() override { return goneReason_; }

private:
  // What the driver holds.
  int32_t Held() {
    COMSTAT stat{};
    DWORD errors = 0;
    if (!Check(ClearCommError(h_, &errors, &stat))) return -1;
    return stat.cbInQue > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(stat.cbInQue);
  }

  // One ReadFile that returns when n bytes are in, when waitMs have passed with none,
  // or a millisecond after a shorter run of bytes. The interval never changes, so it
  // costs no SetCommTimeouts, and it only tells when a read for more than one byte
  // meets a shorter run of bytes (an answer shorter than announced or than asked for). (The documented
  // "MAXDWORD interval and multiplier" mode, the first byte or what is there, waits out its whole constant
  // under wine 8.)
  int32_t ReadUnder(uint32_t waitMs, uint8_t* dest, DWORD n) {
    COMMTIMEOUTS ct = applied_;
    ct.ReadIntervalTimeout = 1;
    ct.ReadTotalTimeoutMultiplier = 0;
    // All three zero is the driver's own "no time-out".
    ct.ReadTotalTimeoutConstant = waitMs == ReadAhead::kForever ? 0 : waitMs;
    if (!Apply(ct)) return -1;
    DWORD done = 0;
    if (!ReadFile(h_, dest, n, &done, nullptr)) return Failed();
    return static_cast<int32_t>(done);
  }

  // A driver call only when the values change: most reads wait as long as the last.
  bool Apply(COMMTIMEOUTS ct) {
    if (appliedKnown_ && std::memcmp(&ct, &applied_, sizeof ct) == 0) return true;
    if (!Check(SetCommTimeouts(h_, &ct))) return false;
    applied_ = ct;
    appliedKnown_ = true;
    return true;
  }

  bool ReadState(DCB& dcb) {
    ZeroMemory(&dcb, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    return Check(GetCommState(h_, &dcb));
  }

  bool Escape(DWORD function) {
    // Success is exactly TRUE.
    if (EscapeCommFunction(h_, function) == TRUE) return true;
    Note(GetLastError());
    return false;
  }

  bool Check(BOOL ok) {
    if (ok) return true;
    Note(GetLastError());
    return false;
  }

  int32_t Failed() {
    Note(GetLastError());
    return -1;
  }

  void Note(DWORD error) {
    lastError_ = error;
    if (gone_ || !ErrorMeansPortGone(error)) return;
    gone_ = true;
    goneReason_ = PortErrorText(error);
  }

  HANDLE h_;
  PortTimeouts timeouts_;
  COMMTIMEOUTS applied_{};
  bool appliedKnown_ = false;
  ReadAhead ahead_;
  AnnouncedFill fill_{
      DriverReads{[this](uint32_t ms, uint8_t* dest, uint32_t n) { return ReadUnder(ms, dest, n); },
                  [this] { return Held(); }, [this] { return applied_.ReadTotalTimeoutConstant; }}};
  bool lineKnown_ = false;
  uint32_t lastError_ = 0;
  bool gone_ = false;
  std::string goneReason_;
};
}  // namespace

// What the serial driver answers once its device has gone (the USB bridge unplugged,
// its driver stopped), as opposed to a call that merely failed.
bool ErrorMeansPortGone(DWORD error) {
  switch (error) {
    case ERROR_BAD_COMMAND:
    case ERROR_DEVICE_REMOVED:
    case ERROR_ACCESS_DENIED:
    case ERROR_GEN_FAILURE:
    case ERROR_INVALID_HANDLE:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_NOT_READY:
    case ERROR_IO_DEVICE:
    case ERROR_BROKEN_PIPE: return true;
    default: return false;
  }
}

// The system's text for `error`, without its closing full stop and line end (the
// message that shows it adds its own), or its number when the system has none.
std::string PortErrorText(DWORD error) {
  char text[256] = {};
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                 0, text, sizeof text, nullptr);
  std::string out(text, n);
  while (!out.empty() &&
         (out.back() == '\r' || out.back() == '\n' || out.back() == '.' || out.back() == ' ')) {
    out.pop_back();
  }
  if (out.empty()) out = "error " + std::to_string(error);
  return out;
}

void ApplyKnownLineState(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  if (dcb.fRtsControl != RTS_CONTROL_DISABLE) dcb.fRtsControl = RTS_CONTROL_ENABLE;
  if (dcb.fDtrControl != DTR_CONTROL_DISABLE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
}

std::unique_ptr<PortBackend> OpenPlatformPort(const char* name) {
  char path[28];
  const int n = std::snprintf(path, sizeof path, "\\\\.\\%s", name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  // Wine asks its server once per WriteFile on a serial port: writers of a byte at a
  // time would pay that for every byte.
  return std::make_unique<WriteBehindPort>(std::make_unique<Win32Port>(h));
}
