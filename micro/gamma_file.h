// The gamma table file: 1024 counted lines of three values from 0 to 1023.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr size_t kGammaLines = 1024;
constexpr size_t kGammaValues = kGammaLines * 3;
constexpr int32_t kGammaMaxValue = 1023;
// A line is read 255 characters at a time; each piece counts as a line.
constexpr size_t kGammaPieceSize = 256;

enum class GammaFileCheck { Ok, BadValue, BadLineCount };

// Reads "%d%*c%d%*c%d": a number (white space and a sign allowed before its
// digits), one character of any kind, a number, one character, a number. A value
// that cannot be read is 0; one too large for 32 bits is kept out of range.
void ScanGammaLine(const char* line, int64_t values[3]);

// Reads the whole table. `lines` is the number of counted lines read so far
// (all of them unless a value was out of range); `values` gets the first 1024.
GammaFileCheck ReadGammaTable(std::FILE* file, std::vector<int16_t>& values, int64_t& lines);
