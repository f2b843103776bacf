// The calendar, for the dates written into records, logs, ledgers and file names;
// never for a wait (those read the tick).
#pragma once
#include <ctime>
#include <string>

// `t` broken down in UTC.
std::tm UtcTime(std::time_t t);
// `t` in UTC as strftime's `format` writes it (at most 63 characters).
std::string UtcText(std::time_t t, const char* format);
