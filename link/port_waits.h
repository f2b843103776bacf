// The mechanisms every protocol uses on the port; each protocol keeps its own
// sizes and time-outs.
#pragma once
#include <cstdint>

#include "core/deadline.h"

class LSerie;

// A Write result of 0 (nothing taken) or -1 (the call failed).
bool WriteFailed(int32_t result);

// Reads `size`-byte chunks until a read brings nothing: true. False when data
// still comes once the deadline has passed.
bool DrainUntilQuiet(LSerie& link, uint8_t* buffer, uint32_t size, const Deadline& deadline);

// Single-byte reads until one of the characters of `wanted` arrives, which is
// returned; 0 once the deadline has passed. Other bytes are skipped.
char AwaitOneOf(LSerie& link, const char* wanted, const Deadline& deadline);
