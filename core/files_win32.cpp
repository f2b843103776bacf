#include <windows.h>

#include "core/files.h"

bool FileExists(const char* path) {
  if (!path || !*path) return false;
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}
