// One bench run: an updater per port, the live rows, the summary. Returns the exit status.
#pragma once
#include "station/station_options.h"

int RunStation(const StationOptions& options);
