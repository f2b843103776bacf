// The remote command script: what each line of the file asks for.
#pragma once
#include <cstddef>
#include <cstdint>

// A line is read 253 characters at a time; each piece is a line of its own.
constexpr size_t kScriptPieceSize = 254;
// Longest wait a script may ask for: one hour.
constexpr int64_t kMaxScriptWaitMs = 3600000;

enum class ScriptLineKind { Command, KeyPause, Wait, Message, Comment };

ScriptLineKind KindOfScriptLine(const char* line);

// Characters of a command line that go to the card: up to its first CR or LF.
size_t CommandLength(const char* line);

// The number behind "&" (white space and a sign allowed before its digits);
// false when there is none. Values beyond 32 bits saturate.
bool ParseWaitValue(const char* afterAmpersand, int64_t* value);
