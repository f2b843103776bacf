#include "app/options.h"

#include <cstdio>
#include <cstring>

namespace {
Options g_options;
}  // namespace

const char kOptionsHint[] = "Options go before the command; --help lists them.\n";

const Options& RunOptions() { return g_options; }
void SetRunOptions(const Options& options) { g_options = options; }
