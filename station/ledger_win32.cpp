// FILE_APPEND_DATA alone puts each write at the end; LockFileEx keeps the header check
// and the line of one station apart from another's on a shared file.
#include <windows.h>

#include "station/ledger.h"

bool AppendToLedger(const std::string& path, const std::string& header, const std::string& line,
                    std::string& error) {
  HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "error " + std::to_string(GetLastError());
    return false;
  }
  OVERLAPPED whole = {};
  const bool locked = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
  bool ok = locked;
  if (!ok) error = "lock: error " + std::to_string(GetLastError());
  LARGE_INTEGER size = {};
  if (ok && !GetFileSizeEx(h, &size)) {
    error = "error " + std::to_string(GetLastError());
    ok = false;
  }
  if (ok) {
    const std::string text = size.QuadPart == 0 ? header + line : line;
    DWORD written = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
      error = "write: error " + std::to_string(GetLastError());
      ok = false;
    }
  }
  if (locked) UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &whole);
  CloseHandle(h);
  return ok;
}
