#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "core/interrupt.h"
#include "core/interrupt_win32.h"

namespace {
// How long closing the console waits for the run to wind down before Windows ends it.
constexpr DWORD kCloseGraceMs = 4000;

// A key wait blocked in the console never sees the request: a key event in the console
// input ends it, and the key reader then reports the interrupt instead of the key. With
// no wait running the event would stay in the input, for the shell to read.
void WakeKeyWait() {
  if (!KeyWaitRunning()) return;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = 'C';
  record.Event.KeyEvent.uChar.AsciiChar = 3;
  record.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
  DWORD written = 0;
  WriteConsoleInputA(in, &record, 1, &written);
}

}  // namespace

BOOL WINAPI HandleConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RequestInterrupt();
      WakeKeyWait();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this handler returns: give the main thread its time to put
      // the lines right, close the port and write the record; its exit ends this thread.
      RequestInterrupt();
      WakeKeyWait();
      Sleep(kCloseGraceMs);
      return TRUE;
    default: return FALSE;
  }
}

namespace {
DWORD WINAPI WatchStopEvent(LPVOID event) {
  if (WaitForSingleObject(static_cast<HANDLE>(event), INFINITE) == WAIT_OBJECT_0) {
    RequestInterrupt();
    WakeKeyWait();
  }
  return 0;
}

// updater-station names an event of its own for when its Ctrl-Break cannot reach the
// child (no console to carry it): set, it asks as an interrupt does.
void WatchStationStop() {
  char text[32];
  const DWORD n = GetEnvironmentVariableA("UPDATER_STOP_EVENT", text, sizeof text);
  if (n == 0 || n >= sizeof text) return;
  SetEnvironmentVariableA("UPDATER_STOP_EVENT", nullptr);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0) return;
  HANDLE event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  if (WaitForSingleObject(event, 0) != WAIT_TIMEOUT) return;
  HANDLE thread = CreateThread(nullptr, 0, WatchStopEvent, event, 0, nullptr);
  if (thread) CloseHandle(thread);
}
}  // namespace

void InstallInterruptHandlers() {
  SetConsoleCtrlHandler(HandleConsoleEvent, TRUE);
  WatchStationStop();
}

void EndAtOnce() {
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  ExitProcess(kExitInterrupted);
}
