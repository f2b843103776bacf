#include <sys/stat.h>

#include "core/files.h"

bool FileExists(const char* path) {
  if (!path || !*path) return false;
  struct stat st;
  return stat(path, &st) == 0;
}
