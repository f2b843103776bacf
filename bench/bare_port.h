// The platform's own serial calls and nothing else, for the floor a port layer is
// measured against: one write of the frame, one read that waits for the answer.
#pragma once
#include <cstdint>
#include <memory>

class BarePort {
public:
  virtual ~BarePort() = default;
  virtual bool Trip(const uint8_t* frame, uint32_t frameBytes, uint8_t* answer, uint32_t answerBytes) = 0;
};

// 115200 baud 8N1, raw; null when the port cannot be opened.
std::unique_ptr<BarePort> OpenBarePort(const char* name);
