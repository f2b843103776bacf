/*
 * Does a run record's file work with the Win32 API, and its SHA-256 digest with CNG. A temporary
 * is created in the target's folder, to be written, committed, closed and then moved over the
 * target. The digest reads the file in 64 KB pieces, and its handles close themselves on each
 * return path.
 */
#include <windows.h>
#include <bcrypt.h>
#include <io.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "record/run_record.h"

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "";
  return name;
}

void SyncFile(std::FILE* file) { _commit(_fileno(file)); }

std::FILE* CreateTemporaryBeside(const std::string& path, std::string* name) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent, and GetTempFileNameA needs a folder to work in.
  if (folder.empty()) folder = ".";
  char unique[MAX_PATH] = {};
  // A fresh name in the folder, the file created empty: no one else's file is touched.
  if (GetTempFileNameA(folder.c_str(), "rec", 0, unique) == 0) return nullptr;
  std::FILE* file = std::fopen(unique, "wb");
  if (!file) {
    // GetTempFileNameA has already made the empty file, so a failed open must remove it.
    DeleteFileA(unique);
    return nullptr;
  }
  *name = unique;
  return file;
}

// rename() will not replace an existing file on Windows; MoveFileEx does, in one step.
bool MoveIntoPlace(const std::string& temporary, const std::string& path) {
  // Write-through holds the return until the move is on the disk.
  return MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) !=
         0;
}

namespace {
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};
struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};
// Success and informational codes are zero or above; warnings and errors are negative.
bool Ok(NTSTATUS status) { return status >= 0; }
}  // namespace

bool FileDigest(const std::string& path, uint64_t* size, std::string* sha256) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return false;
  Algorithm algorithm;
  if (!Ok(BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  // Declared after the algorithm, so destroyed before its provider closes.
  Hash hash;
  if (!Ok(BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) return false;
  std::vector<unsigned char> buffer(65536);
  uint64_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0;) {
    if (!Ok(BCryptHashData(hash.handle, buffer.data(), static_cast<ULONG>(n), 0))) return false;
    total += n;
  }
  if (std::ferror(file.get())) return false;
  unsigned char digest[32];
  // CNG wants the exact digest length here, 32 bytes for SHA-256, which become 64 hex digits.
  if (!Ok(BCryptFinishHash(hash.handle, digest, sizeof digest, 0))) return false;
  static const char kHex[] = "0123456789abcdef";
  sha256->clear();
  for (unsigned char b : digest) {
    *sha256 += kHex[b >> 4];
    *sha256 += kHex[b & 15];
  }
  *size = total;
  return true;
}
