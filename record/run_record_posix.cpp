/*
 * Does the file work of a run record on POSIX: names the host, creates a temporary file, syncs it,
 * renames it over the target, and hashes a file with OpenSSL. The functions share no state but fit
 * one order: create, write, sync, close, move. The temporary sits in the target's own folder
 * because rename() cannot cross file systems.
 */
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "record/run_record.h"

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// fsync sees only what has left the stdio buffer, so fflush must come first.
void SyncFile(std::FILE* file) { fsync(fileno(file)); }

std::FILE* CreateTemporaryBeside(const std::string& path, std::string* name) {
  const std::filesystem::path p(path);
  const std::string folder = p.parent_path().string();
  // For out/run.json the pattern is out/.run.json.XXXXXX.
  const std::string pattern = (folder.empty() ? "" : folder + "/") + "." + p.filename().string() + ".XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  const int fd = mkstemp(text.data());
  if (fd < 0) return nullptr;
  // mkstemp makes the file private; a record is as readable as any file the user makes.
  const mode_t mask = umask(0);
  umask(mask);
  // With a mask of 022 this gives 0644.
  fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    close(fd);
    unlink(text.data());
    return nullptr;
  }
  *name = text.data();
  return file;
}

// rename() replaces the target in one step on POSIX file systems.
bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

bool FileDigest(const std::string& path, uint64_t* size, std::string* sha256) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return false;
  unsigned char buffer[65536];
  uint64_t total = 0;
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;) {
    if (EVP_DigestUpdate(context.get(), buffer, n) != 1) return false;
    total += n;
  }
  // fread returns 0 at the end and on an error alike; a digest of half a file must not pass.
  if (std::ferror(file.get())) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) return false;
  static const char kHex[] = "0123456789abcdef";
  // Nothing is stored before the last check, so a false return leaves both outputs untouched.
  sha256->clear();
  for (unsigned int i = 0; i < length; ++i) {
    *sha256 += kHex[digest[i] >> 4];
    *sha256 += kHex[digest[i] & 15];
  }
  *size = total;
  return true;
}
