// Runs one scenario of the Win32 port layer and prints what it saw, for win_driver.py,
// which plays the far end (a pseudo-terminal, a bridge on TCP, piped keys).
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/console.h"
#include "core/interrupt.h"
#include "core/interrupt_win32.h"
#include "link/bridge.h"
#include "link/lserie.h"

namespace {
// The state a port may be left in by another program: software and hardware handshake.
bool SpoilPortState(const char* name) {
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\%s", name);
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  bool ok = GetCommState(h, &dcb) != 0;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.BaudRate = 9600;
  ok = ok && SetCommState(h, &dcb) != 0;
  CloseHandle(h);
  return ok;
}

void PrintState(const char* name) {
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\%s", name);
  HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (h == INVALID_HANDLE_VALUE || !GetCommState(h, &dcb)) {
    std::printf("state unreadable\n");
    return;
  }
  CloseHandle(h);
  std::printf("state outx=%u inx=%u cts=%u dsr=%u rts=%u dtr=%u baud=%lu size=%u parity=%u stop=%u\n",
              unsigned(dcb.fOutX), unsigned(dcb.fInX), unsigned(dcb.fOutxCtsFlow), unsigned(dcb.fOutxDsrFlow),
              unsigned(dcb.fRtsControl), unsigned(dcb.fDtrControl), static_cast<unsigned long>(dcb.BaudRate),
              unsigned(dcb.ByteSize), unsigned(dcb.Parity), unsigned(dcb.StopBits));
}

// The driver echoes every byte: all 256 values out, and the same back.
int Port(const char* name) {
  std::printf("spoiled %d\n", SpoilPortState(name) ? 1 : 0);
  {
    LSerie port;
    std::printf("open %d\n", port.Open8N1(name, 115200) ? 1 : 0);
    unsigned char out[256], in[256];
    for (int i = 0; i < 256; ++i) out[i] = static_cast<unsigned char>(i);
    std::printf("write %d\n", static_cast<int>(port.Write(256, out, 1)));
    int got = 0;
    for (int tries = 0; tries < 30 && got < 256; ++tries) {
      const int n = port.Read(static_cast<uint32_t>(256 - got), in + got, 0);
      if (n < 0) break;
      got += n;
    }
    std::printf("read %d %s\n", got, got == 256 && std::memcmp(in, out, 256) == 0 ? "same" : "different");
    // Back a byte at a time, as the transfers read their answers.
    std::printf("write %d\n", static_cast<int>(port.Write(64, out + 100, 1)));
    int singles = 0;
    while (singles < 64 && port.Read(1, in + singles, 1) == 1) ++singles;
    std::printf("single reads %d %s\n", singles,
                singles == 64 && std::memcmp(in, out + 100, 64) == 0 ? "same" : "different");
    // An announced length: an answer shorter than it still comes at once, not when the
    // read's time-out runs out; a longer one whole, a byte at a time as before.
    port.SetTimeout(1000);
    for (const uint32_t length : {5u, 20u}) {
      port.Write(length, out + 10, 1);
      port.ExpectAnswer(9);
      const DWORD start = GetTickCount();
      uint32_t k = 0;
      while (k < length && port.Read(1, in + k, 1) == 1) ++k;
      const DWORD took = GetTickCount() - start;
      std::printf("announced 9, answer %u: %u %s %s\n", length, k,
                  std::memcmp(in, out + 10, length) == 0 ? "same" : "different",
                  took < 100 ? "at once" : "late");
    }
    port.SetTimeout(100);
    const DWORD t0 = GetTickCount();
    unsigned char extra;
    const int n = port.Read(1, &extra, 0);
    const DWORD ms = GetTickCount() - t0;
    std::printf("idle read %d %s\n", n, ms >= 80 && ms < 400 ? "after the time-out" : "at the wrong time");
    // A pty has no modem lines: the refusal and its error code come back.
    const bool rts = port.SetRts(0);
    std::printf("rts %d error %lu\n", rts ? 1 : 0, static_cast<unsigned long>(port.LastError()));
  }
  LSerie missing;
  std::printf("missing open %d\n", missing.Open8N1("COM199", 115200) ? 1 : 0);
  PrintState(name);
  return 0;
}

int Bridge(const char* name) {
  LSerie port;
  std::printf("open %d\n", port.Open8N1(name, 115200) ? 1 : 0);
  uint8_t part = 0;
  const int rc = BridgePartNumber(port, &part);
  if (rc == 0) {
    std::printf("part ok %u\n", unsigned(part));
  } else {
    std::printf("part failed\n");
  }
  const uint8_t pairs[][2] = {{3, 3}, {2, 0}, {1, 1}};
  for (const auto& p : pairs)
    std::printf("latch %s\n", BridgeWriteLatch(port, p[0], p[1]) == 0 ? "ok" : "failed");
  return 0;
}

// The far end hangs up once it has our byte: the port is found gone within a second,
// every later call fails at once, and the system's reason is kept.
int Lost(const char* name) {
  LSerie port;
  std::printf("open %d\n", port.Open8N1(name, 115200) ? 1 : 0);
  const unsigned char ping = 0x55;
  std::printf("write %d\n", static_cast<int>(port.Write(1, &ping, 1)));
  std::fflush(stdout);
  const DWORD t0 = GetTickCount();
  unsigned char b;
  while (!port.Lost() && GetTickCount() - t0 < 20000) port.Read(1, &b, 0);
  const DWORD lostAt = GetTickCount();
  std::printf("lost %d\n", port.Lost() ? 1 : 0);
  const DWORD t1 = GetTickCount();
  const int32_t read = port.Read(1, &b, 0);
  const int32_t written = port.Write(1, &ping, 1);
  std::printf("later calls %d %d %s\n", static_cast<int>(read), static_cast<int>(written),
              GetTickCount() - t1 < 50 ? "at once" : "slowly");
  std::fprintf(stderr, "reason %s after %lu ms\n", port.LostReason().c_str(),
               static_cast<unsigned long>(lostAt - t0));
  return 0;
}

int Keys() {
  for (int i = 0; i < 3; ++i) {
    const DWORD t0 = GetTickCount();
    const int key = ReadKey();
    const DWORD ms = GetTickCount() - t0;
    ConsolePrintf("key %d%s\n", key, key == -1 && ms > 200 ? " late" : "");
  }
  ConsoleFlush();
  return 0;
}
// The driver types Ctrl-C on the console's terminal once "ready" shows: with `wait`
// during a key wait, else while none runs. Whatever the handler put in the console's
// input and no key read took is left there for the next program.
int Ctrl(bool wait) {
  InstallInterruptHandlers();
  std::printf("ready\n");
  std::fflush(stdout);
  const DWORD t0 = GetTickCount();
  int key = 0;
  if (wait) key = ReadKey();
  while (!InterruptRequested() && GetTickCount() - t0 < 20000) Sleep(10);
  Sleep(300);
  DWORD events = 0;
  GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &events);
  std::printf("interrupted=%d key=%d left=%lu\n", InterruptRequested() ? 1 : 0, key,
              static_cast<unsigned long>(events));
  std::fflush(stdout);
  return 0;
}
DWORD WINAPI CloseConsole(LPVOID) {
  Sleep(500);
  HandleConsoleEvent(CTRL_CLOSE_EVENT);
  return 0;
}

// The console's close event, as Windows sends it, with `wait` during a key wait: the
// wait must end at once so the run winds down within the handler's grace time.
int Close(bool wait) {
  InstallInterruptHandlers();
  std::printf("ready\n");
  std::fflush(stdout);
  const DWORD t0 = GetTickCount();
  HANDLE thread = CreateThread(nullptr, 0, CloseConsole, nullptr, 0, nullptr);
  int key = 0;
  if (wait) key = ReadKey();
  while (!InterruptRequested() && GetTickCount() - t0 < 20000) Sleep(10);
  const DWORD ms = GetTickCount() - t0;
  DWORD events = 0;
  GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &events);
  std::printf("interrupted=%d key=%d left=%lu %s\n", InterruptRequested() ? 1 : 0, key,
              static_cast<unsigned long>(events), ms < 2000 ? "soon" : "late");
  std::fflush(stdout);
  if (thread) CloseHandle(thread);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "port") == 0) return Port(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "bridge") == 0) return Bridge(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "lost") == 0) return Lost(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "keys") == 0) return Keys();
  if (argc == 3 && std::strcmp(argv[1], "ctrl") == 0) return Ctrl(std::strcmp(argv[2], "wait") == 0);
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) return Close(std::strcmp(argv[2], "wait") == 0);
  std::printf("usage: win_probe port|bridge <COMn> | keys | ctrl|close idle|wait\n");
  return 2;
}
