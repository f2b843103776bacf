// The cards of a bench: the ports the options name, or with --all every port the
// updater lists, each with its serial number and a file name of its own.
#pragma once
#include <string>
#include <vector>

#include "station/station_options.h"
#include "station/verdict.h"

std::vector<CardId> BenchCards(const StationOptions& options, const std::string& updater);
