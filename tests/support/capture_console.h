// Captures what the program prints and feeds it keys; installed for its lifetime.
#pragma once
#include <deque>
#include <string>

#include "core/console.h"

class CaptureConsole : public ConsoleSink {
public:
  CaptureConsole();
  ~CaptureConsole() override;
  CaptureConsole(const CaptureConsole&) = delete;
  CaptureConsole& operator=(const CaptureConsole&) = delete;

  void Out(const char* text, size_t n) override { out.append(text, n); }
  void Err(const char* text, size_t n) override { err.append(text, n); }
  void Flush() override {}
  int Key() override;

  // Keys to hand out, one per key read; after them input has ended (-1).
  void PushKeys(const std::string& keys);
  void Clear() {
    out.clear();
    err.clear();
  }

  std::string out;
  std::string err;
  int keyReads = 0;

private:
  std::deque<int> keys_;
  ConsoleSink* previous_;
};
