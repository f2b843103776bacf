#include <fcntl.h>
#include <unistd.h>

#include "journal/journal.h"

unsigned long JournalProcessId() { return static_cast<unsigned long>(getpid()); }

// A rename is on the disk only once its folder is.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}
