// A printf-style text kept rather than printed: the refusals that a programmer prints
// and that a package check reports before any programmer runs.
#pragma once
#include <string>

#include "core/console.h"

std::string Formatted(const char* format, ...) UPD_PRINTF(1, 2);
