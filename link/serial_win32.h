// Pieces of the Win32 port that tests reach directly. Windows builds only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// A binary line without flow control or error handling by the driver, RTS and DTR
// plain lines for SetRts/SetDtr. Everything else stays as read.
void ApplyKnownLineState(DCB& dcb);

// The bridge library's two calls on a port handle: 0 when done, anything else a failure
// (also when the library or the function is missing).
int DllWriteLatch(HANDLE port, uint8_t mask, uint8_t latch);
int DllPartNumber(HANDLE port, uint8_t* partNumber);

// True for the errors by which the serial driver says that its device has gone; the
// port is then lost, not merely failing.
bool ErrorMeansPortGone(DWORD error);
// The platform's reason for `error`, for "The com port %s was lost: %s.".
std::string PortErrorText(DWORD error);
