#pragma once
#include <string>

// "updater-station 1.20 (Linux)".
std::string StationVersionText();
