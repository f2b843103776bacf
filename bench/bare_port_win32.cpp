#include <windows.h>

#include <string>

#include "bench/bare_port.h"

namespace {
class Win32BarePort : public BarePort {
public:
  explicit Win32BarePort(HANDLE h) : h_(h) {}
  ~Win32BarePort() override { CloseHandle(h_); }
  // The read returns once all answer bytes are in: the driver's total time-out only.
  bool Trip(const uint8_t* frame, uint32_t frameBytes, uint8_t* answer, uint32_t answerBytes) override {
    DWORD done = 0;
    if (!WriteFile(h_, frame, frameBytes, &done, nullptr) || done != frameBytes) return false;
    return ReadFile(h_, answer, answerBytes, &done, nullptr) && done == answerBytes;
  }

private:
  HANDLE h_;
};
}  // namespace

std::unique_ptr<BarePort> OpenBarePort(const char* name) {
  const std::string path = std::string("\\\\.\\") + name;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS ct{0, 0, 1000, 0, 1000};
  if (!GetCommState(h, &dcb)) return CloseHandle(h), nullptr;
  dcb.BaudRate = 115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fOutX = dcb.fInX = FALSE;
  if (!SetCommState(h, &dcb) || !SetCommTimeouts(h, &ct)) return CloseHandle(h), nullptr;
  return std::make_unique<Win32BarePort>(h);
}
