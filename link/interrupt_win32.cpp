#include <windows.h>

#include "link/interrupt.h"

namespace {
// How long closing the console waits for the run to wind down before Windows ends it.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      RequestInterrupt();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this handler returns: give the main thread its time to put
      // the lines right and close the port; its exit ends this thread too.
      RequestInterrupt();
      Sleep(kCloseGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}
}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

void EndAtOnce() {
  TerminateProcess(GetCurrentProcess(), kExitInterrupted);
  ExitProcess(kExitInterrupted);
}
