#include "link/serial_win32.h"

namespace {
constexpr int kBridgeMissing = 1;

// The library exports its functions by ordinal only.
constexpr WORD kLatchOrdinal = 2;
constexpr WORD kPartNumberOrdinal = 3;

using LatchFn = int(WINAPI*)(HANDLE, BYTE, BYTE);
using PartNumberFn = int(WINAPI*)(HANDLE, LPBYTE);

FARPROC Function(WORD ordinal) {
  static HMODULE library = nullptr;
  if (!library) library = LoadLibraryA("CP210xRuntime.dll");
  if (!library) return nullptr;
  return GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
}
}  // namespace

int DllWriteLatch(HANDLE port, uint8_t mask, uint8_t latch) {
  FARPROC f = Function(kLatchOrdinal);
  if (!f) return kBridgeMissing;
  return reinterpret_cast<LatchFn>(reinterpret_cast<void*>(f))(port, mask, latch);
}

int DllPartNumber(HANDLE port, uint8_t* partNumber) {
  FARPROC f = Function(kPartNumberOrdinal);
  if (!f) return kBridgeMissing;
  BYTE part = 0;
  const int rc = reinterpret_cast<PartNumberFn>(reinterpret_cast<void*>(f))(port, &part);
  if (rc == 0) *partNumber = part;
  return rc;
}
