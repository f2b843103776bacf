// What every station run sets up alike, listing its ports or watching for them.
#pragma once
#include <string>

#include "station/card_result.h"
#include "station/card_run.h"
#include "station/ledger.h"
#include "station/station_options.h"

// The updater beside the station, the folder of the records (default:
// station-<UTC time>) and what each updater is given.
Bench BenchFor(const StationOptions& o);

// Makes the bench's folder (false, said on standard error, when it cannot), then
// catches Ctrl-C, reads the package, and sets the names every record keeps and each
// update's time limit, `bound` in seconds.
bool OpenBench(const StationOptions& o, Bench& bench, LedgerContext& names, double& bound);

// The summary's head: the start now, in this folder.
StationSummary SummaryFor(const StationOptions& o, int jobs);
