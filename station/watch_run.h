// --watch: each card updated as it is plugged in, until Ctrl-C or SIGTERM. Returns the
// exit status.
#pragma once
#include "station/station_options.h"

int RunWatch(const StationOptions& options);
