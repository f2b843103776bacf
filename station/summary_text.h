// The summary as a table for the console and as CSV.
#pragma once
#include <string>

#include "station/card_result.h"

std::string SummaryTable(const StationSummary& s);
std::string SummaryCsv(const StationSummary& s);
// "1:05" for 65 seconds, "1:02:03" past an hour.
std::string ClockText(double seconds);
