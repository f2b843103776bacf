// A stand-in bridge on a Unix-domain stream socket, one LF-terminated line per request:
// "PARTNUM" -> "OK <n>", "LATCH <mask> <latch>" -> "OK", a failure -> "ERR <reason>".
#pragma once
#include <cstddef>
#include <cstdint>

class Deadline;

class SidecarBridge {
public:
  explicit SidecarBridge(const char* socketPath, uint32_t answerTimeoutMs = 2000);
  ~SidecarBridge();
  SidecarBridge(const SidecarBridge&) = delete;
  SidecarBridge& operator=(const SidecarBridge&) = delete;

  // 0 when done; anything else a failure.
  int PartNumber(uint8_t* partNumber);
  int WriteLatch(uint8_t mask, uint8_t latch);

private:
  // Sends one request line and reads one answer line into `answer`.
  bool Exchange(const char* request, char* answer, size_t cap);
  bool Connect();
  bool SendAll(const char* text, size_t n, const Deadline& answered);
  bool ReadLine(char* answer, size_t cap, const Deadline& answered);
  void Drop();

  char path_[108];
  uint32_t timeoutMs_;
  int fd_ = -1;
};
