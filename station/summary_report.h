// The bench's end: the summary table on the console, summary.json and summary.csv in
// the output folder.
#pragma once
#include <string>

#include "station/card_result.h"

// False when a summary file could not be written (said on standard error).
bool ReportSummary(const StationSummary& summary, const std::string& out);
