// Shared pieces of the fuzz targets: the input as text, as a FILE, and as the
// bytes a card sends on an in-memory port, on a clock that moves with each read.
#pragma once
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/console.h"
#include "core/tick.h"
#include "link/lserie.h"
#include "link/port_backend.h"
#include "tests/support/null_port.h"
#include "tests/support/step_clock.h"

namespace fuzz {

// Output goes nowhere; keys have ended.
class NullConsole : public ConsoleSink {
public:
  void Out(const char*, size_t) override {}
  void Err(const char*, size_t) override {}
  void Flush() override {}
  int Key() override { return -1; }
};

// The card's side: hands out the input bytes in reads of at most `chunk`, then
// nothing; every read that comes short costs its read time-out on the clock.
class InputPort : public NullPort {
public:
  InputPort(const uint8_t* data, size_t size, StepClock* clock, uint32_t chunk)
      : data_(data), size_(size), clock_(clock), chunk_(chunk ? chunk : 1) {}
  bool SetTimeouts(const PortTimeouts& t) override {
    readMs_ = t.readConstant ? t.readConstant : 100;
    return true;
  }
  int32_t ReadSome(uint8_t* buffer, uint32_t n) override {
    uint32_t got = 0;
    while (got < n && got < chunk_ && at_ < size_) buffer[got++] = data_[at_++];
    if (got < n) clock_->now += readMs_;
    return static_cast<int32_t>(got);
  }
  int BridgePartNumber(uint8_t* p) override {
    *p = 2;
    return 0;
  }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  StepClock* clock_;
  uint32_t chunk_;
  uint32_t readMs_ = 100;
};

// An open LSerie whose card sends `data`; everything restored when it ends.
class ReplayLink {
public:
  ReplayLink(const uint8_t* data, size_t size, uint32_t chunk) {
    previousSink_ = SetConsoleSink(&console_);
    SetPortOpener([=](const char*) { return std::make_unique<InputPort>(data, size, &clock_, chunk); });
    serie.Open8N1("COM7", 115200);
    serie.SetTimeout(100);
  }
  ~ReplayLink() {
    serie.Close();
    SetPortOpener(PortOpener());
    SetConsoleSink(previousSink_);
  }
  LSerie serie;

private:
  StepClock clock_{0};
  NullConsole console_;
  ConsoleSink* previousSink_;
};

// The input as a FILE to read from.
inline std::unique_ptr<FILE, int (*)(FILE*)> MemoryFile(const uint8_t* data, size_t size) {
  static const char empty = 0;
  FILE* f =
      size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : fmemopen(const_cast<char*>(&empty), 0, "rb");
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
