// O_APPEND puts each write at the end; the flock keeps the header check and the line
// of one station apart from another's on a shared file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "station/ledger.h"

bool AppendToLedger(const std::string& path, const std::string& header, const std::string& line,
                    std::string& error) {
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bool ok = flock(fd, LOCK_EX) == 0;
  if (!ok) error = std::strerror(errno);
  struct stat st;
  if (ok && fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ok = false;
  }
  if (ok) {
    const std::string text = st.st_size == 0 ? header + line : line;
    const ssize_t n = write(fd, text.data(), text.size());
    if (n != static_cast<ssize_t>(text.size())) {
      error = n < 0 ? std::strerror(errno) : "short write";
      ok = false;
    }
  }
  close(fd);  // also drops the lock
  return ok;
}
