#include <string>

#include "core/console.h"
#include "link/serial_win32.h"

namespace {
constexpr int kBridgeMissing = 1;
constexpr const char kLibrary[] = "CP210xRuntime.dll";

// The library exports its functions by ordinal only.
constexpr WORD kLatchOrdinal = 2;
constexpr WORD kPartNumberOrdinal = 3;

using LatchFn = int(WINAPI*)(HANDLE, BYTE, BYTE);
using PartNumberFn = int(WINAPI*)(HANDLE, LPBYTE);

std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, n < sizeof path ? n : 0);
  const size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? folder : folder.substr(0, slash);
}

std::string WorkingFolder() {
  char path[MAX_PATH] = {};
  const DWORD n = GetCurrentDirectoryA(sizeof path, path);
  return std::string(path, n < sizeof path ? n : 0);
}

// The console's fixed texts give no reason: one line on standard error does, once.
void SayNotFound(DWORD error) {
  static bool said = false;
  if (said) return;
  said = true;
  ConsoleErrorf(
      "\n%s was not found (Windows error %lu); looked for beside the program (%s), in the "
      "system folders, in the working directory (%s) and in the PATH folders.\n",
      kLibrary, static_cast<unsigned long>(error), ProgramFolder().c_str(), WorkingFolder().c_str());
}

void SayNoOrdinal(HMODULE library, WORD ordinal, DWORD error) {
  static bool said[4] = {};
  if (said[ordinal]) return;
  said[ordinal] = true;
  char path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(library, path, sizeof path);
  ConsoleErrorf("\n%s (%s) has no function at ordinal %u (Windows error %lu).\n", kLibrary,
                n > 0 && n < sizeof path ? path : kLibrary, static_cast<unsigned>(ordinal),
                static_cast<unsigned long>(error));
}

void SayCallFailed(const char* call, WORD ordinal, int code) {
  static bool said[4] = {};
  if (said[ordinal]) return;
  said[ordinal] = true;
  ConsoleErrorf("\n%s: the %s call (ordinal %u) failed with code %d.\n", kLibrary, call,
                static_cast<unsigned>(ordinal), code);
}

FARPROC Function(WORD ordinal) {
  static HMODULE library = nullptr;
  if (!library) library = LoadLibraryA(kLibrary);
  if (!library) {
    SayNotFound(GetLastError());
    return nullptr;
  }
  FARPROC f = GetProcAddress(library, MAKEINTRESOURCEA(ordinal));
  if (!f) SayNoOrdinal(library, ordinal, GetLastError());
  return f;
}
}  // namespace

int DllWriteLatch(HANDLE port, uint8_t mask, uint8_t latch) {
  FARPROC f = Function(kLatchOrdinal);
  if (!f) return kBridgeMissing;
  const int rc = reinterpret_cast<LatchFn>(reinterpret_cast<void*>(f))(port, mask, latch);
  if (rc != 0) SayCallFailed("GPIO latch", kLatchOrdinal, rc);
  return rc;
}

int DllPartNumber(HANDLE port, uint8_t* partNumber) {
  FARPROC f = Function(kPartNumberOrdinal);
  if (!f) return kBridgeMissing;
  BYTE part = 0;
  const int rc = reinterpret_cast<PartNumberFn>(reinterpret_cast<void*>(f))(port, &part);
  if (rc == 0) {
    *partNumber = part;
  } else {
    SayCallFailed("part number", kPartNumberOrdinal, rc);
  }
  return rc;
}
