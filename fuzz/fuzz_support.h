// Shared pieces of the fuzz targets: the input as text, as a FILE, and as the
// bytes a card sends on an in-memory port, on a clock that moves with each read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

#include "link/console.h"
#include "link/lserie.h"
#include "link/port_backend.h"
#include "link/tick.h"

namespace fuzz {

// Output goes nowhere; keys have ended.
class NullConsole : public ConsoleSink {
public:
  void Out(const char*, size_t) override {}
  void Err(const char*, size_t) override {}
  void Flush() override {}
  int Key() override { return -1; }
};

class StepClock : public TickSource {
public:
  uint32_t Now() override { return now; }
  void Sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 0;
};

// The card's side: hands out the input bytes in reads of at most `chunk`, then
// nothing; every read that comes short costs its read time-out on the clock.
class ReplayPort : public PortBackend {
public:
  ReplayPort(const uint8_t* data, size_t size, StepClock* clock, uint32_t chunk)
      : data_(data), size_(size), clock_(clock), chunk_(chunk ? chunk : 1) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    readMs_ = t.readConstant ? t.readConstant : 100;
    return true;
  }
  bool SetQueues(uint32_t, uint32_t) override { return true; }
  bool GetLine(LineSettings& line) override {
    line = line_;
    return true;
  }
  bool SetLine(const LineSettings& line) override {
    line_ = line;
    return true;
  }
  int32_t WriteSome(const uint8_t*, uint32_t n) override { return static_cast<int32_t>(n); }
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    uint32_t got = 0;
    while (got < n && got < chunk_ && at_ < size_) buffer[got++] = data_[at_++];
    if (got < n) clock_->now += readMs_;
    return static_cast<int32_t>(got);
  }
  bool SetRts(bool) override { return true; }
  bool SetDtr(bool) override { return true; }
  int BridgeWriteLatch(uint8_t, uint8_t) override { return 0; }
  int BridgePartNumber(uint8_t* p) override {
    *p = 2;
    return 0;
  }
  uint32_t LastError() override { return 0; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  StepClock* clock_;
  uint32_t chunk_;
  uint32_t readMs_ = 100;
  LineSettings line_;
};

// An open LSerie whose card sends `data`; everything restored when it ends.
class ReplayLink {
public:
  ReplayLink(const uint8_t* data, size_t size, uint32_t chunk) {
    previousTicks_ = SetTickSource(&clock_);
    previousSink_ = SetConsoleSink(&console_);
    SetPortOpener([=](const char*) { return std::make_unique<ReplayPort>(data, size, &clock_, chunk); });
    serie.Open8N1("COM7", 115200);
    serie.SetTimeout(100);
  }
  ~ReplayLink() {
    serie.Close();
    SetPortOpener(PortOpener());
    SetConsoleSink(previousSink_);
    SetTickSource(previousTicks_);
  }
  LSerie serie;

private:
  StepClock clock_;
  NullConsole console_;
  TickSource* previousTicks_;
  ConsoleSink* previousSink_;
};

// The input as a FILE to read from.
inline std::unique_ptr<FILE, int (*)(FILE*)> MemoryFile(const uint8_t* data, size_t size) {
  static const char empty = 0;
  FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(const_cast<char*>(&empty), 0, "rb");
  return {f, &std::fclose};
}

// The input written to a scratch file of this process, for readers that take a path.
inline std::string ScratchFile(const char* suffix, const uint8_t* data, size_t size) {
  const std::string path = "/tmp/updater-fuzz-" + std::to_string(static_cast<long>(getpid())) + suffix;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace fuzz
