#include <windows.h>

#include "core/interrupt.h"

namespace {
// How long closing the console waits for the run to wind down before Windows ends it.
constexpr DWORD kCloseGraceMs = 4000;

// A key wait blocked in the console never sees the request: a key event in the console
// input ends it, and the key reader then reports the interrupt instead of the key.
void WakeKeyWait() {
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

BOOL WINAPI OnConsoleEvent(DWORD event) {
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
      // the lines right and close the port; its exit ends this thread too.
      RequestInterrupt();
      Sleep(kCloseGraceMs);
      return TRUE;
    default: return FALSE;
  }
}
}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void EndAtOnce() {
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  ExitProcess(kExitInterrupted);
}
