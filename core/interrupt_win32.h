// The console control handler that InstallInterruptHandlers registers, for the Windows
// probe, which calls it as the console would for events it cannot send (closing it).
#pragma once
#include <windows.h>

BOOL WINAPI HandleConsoleEvent(DWORD event);
