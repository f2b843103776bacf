// --ledger FILE: the day's ledger, one CSV line per finished card, appended so that
// several stations writing into one shared file never interleave or lose a line.
#pragma once
#include <string>
#include <vector>

#include "station/card_result.h"
#include "station/package.h"

// What every line of one station's ledger shares.
struct LedgerContext {
  std::string host, station, lot, operatorName;
  std::string iniSha256;  // of the package's Updater.ini
  std::vector<PackageVersion> package;
};

// The context of this station's run: host, names, the package's Updater.ini digest.
LedgerContext StationLedger(const std::string& stationName, const std::string& lot,
                            const std::string& operatorName, const Package& package);

// The updater's options that put the same names into each run record.
std::vector<std::string> RecordNameArgs(const LedgerContext& context);

std::string LedgerHeader();
// One line, ended by LF; `utc` the time the card finished, ISO 8601.
std::string LedgerLine(const LedgerContext& context, const std::string& utc, const std::string& slot,
                       const CardResult& card);

// The ledger made (with its header when new) or found writable; false said on
// standard error.
bool LedgerWritable(const std::string& path);
// A card's line appended, now; false said on standard error.
bool AppendLedgerLine(const std::string& path, const LedgerContext& context, const std::string& slot,
                      const CardResult& card);

// Platform part: `line` appended in one write under an exclusive advisory lock, the
// header first when the file is new (or empty). False with `error` set.
bool AppendToLedger(const std::string& path, const std::string& header, const std::string& line,
                    std::string& error);
