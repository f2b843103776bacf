// The lower bound of a run, stage by stage, counted from the protocol's rules:
// the waits it mandates, the wire time of every byte at the rate in force and the
// card's answer latency for every exchange in which the host waits for the card.
// It knows nothing of the updater's code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bench/package.h"

struct Bound {
  double waitMs = 0;       // mandated pauses and silences
  double wireUs = 0;       // bytes the host has to wait for
  double latencyUs = 0;    // the card's answer latency, once per exchange
  uint64_t hostBytes = 0;  // every byte the host sends in the stage
  uint64_t exchanges = 0;

  double TotalMs() const { return waitMs + (wireUs + latencyUs) / 1000.0; }
};

struct CardTiming {
  double latencyUs = 500;  // before the card's first answer byte
  double eraseMs = 10;     // the boot ROM's erase after the micro kernel
};

// What the card sent in a stage (its byte log), to time the answers whose
// length the protocol leaves to the card.
struct CardBytes {
  uint64_t total = 0;
};

Bound StartUpProbeBound(bool blankCard);
Bound IdentifyBound();
// `handOver`: the firmware is running and is sent the hand-over sequence first.
Bound MicroBound(const Package& p, bool handOver, const CardTiming& card);
// `device` 1 or 5; `cardBytes` what the card sent in the stage.
Bound DeviceBound(const Package& p, int device, uint64_t cardBytes, const CardTiming& card);
Bound FpgaBound(const Package& p, uint32_t blockSize, const CardTiming& card);
Bound EdidBound(const Package& p, const CardTiming& card);
Bound ClosingBound();

// The ISP frame of a message (words without the checksum), as the link carries it.
std::vector<uint8_t> IspFrame(std::vector<uint16_t> words);
