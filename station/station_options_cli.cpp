// The station's options, read with CLI11. Only this file includes it: the header
// alone takes many seconds to compile.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "station/station_options.h"
#include "station/station_version.h"

namespace {

const char kUsage[] =
    "usage: updater-station [--jobs N] [--out DIR] [--check-after] [--time-limit SECONDS] (PORT... | "
    "--all | --watch)\n";

void Refuse(StationCommandLine& line, const std::string& why) {
  std::fprintf(stderr, "%s\n%s", why.c_str(), kUsage);
  line.done = true;
  line.status = 2;
}

}  // namespace

StationCommandLine ParseStationCommandLine(int argc, const char* const* argv) {
  StationCommandLine line;
  StationOptions& o = line.options;
  CLI::App app(
      "Updates a bench of cards at once: one updater per port, run in this folder (the package), "
      "with a record and a log per card and a summary at the end.",
      "updater-station");
  bool version = false;
  app.set_help_flag();
  bool help = false;
  app.add_flag("--help", help, "Show the options, then exit");
  app.add_flag("--version", version, "Show the program's name and version, then exit");
  app.add_option("--jobs", o.jobs, "At most N updaters at once (default: all)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000));
  app.add_option("--out", o.out, "Folder for the records, logs and summary (default: station-<UTC time>)")
      ->type_name("DIR");
  app.add_flag("--check-after", o.checkAfter,
               "Run INFO on each updated card and fail it when a version differs from Updater.ini's");
  app.add_option("--time-limit", o.timeLimit,
                 "Seconds a card may take before it is stopped (default: from the package's files)")
      ->type_name("SECONDS")
      ->check(CLI::Range(1.0, 86400.0));
  app.add_flag("--all", o.all, "Every port that `updater --list-ports` shows");
  app.add_flag("--watch", o.watch,
               "Update each card as it is plugged in, until Ctrl-C; a card is run again only after a replug");
  app.add_flag("--ignore-present", o.ignorePresent, "With --watch: ports there at the start are not updated");
  app.add_option("--slots", o.slots, "Slot names by USB location (INI or CSV); --watch only runs these")
      ->type_name("FILE");
  app.add_option("--ledger", o.ledger, "Append one CSV line per finished card to FILE")->type_name("FILE");
  app.add_flag("--bell", o.bell, "Ring the terminal's bell at each card's result");
  app.add_flag("--verify", o.verify, "Pass --verify to each updater: every write read back");
  app.add_option("--lot", o.lot, "The production lot, in every run record and ledger line")
      ->type_name("TEXT");
  app.add_option("--operator", o.operatorName, "The operator, in every record and ledger line")
      ->type_name("NAME");
  app.add_option("--station", o.stationName, "The station's name (default: the host name)")
      ->type_name("NAME");
  app.add_option("ports", o.ports, "Ports as the updater's --port takes them: COMn, a device path, serial:SN")
      ->type_name("PORT");
  app.allow_windows_style_options(false);

  std::vector<std::string> words;
  for (int i = argc - 1; i >= 1; --i) words.push_back(argv[i]);
  try {
    app.parse(words);
  } catch (const CLI::ParseError& e) {
    Refuse(line, std::string("updater-station: ") + e.what());
    return line;
  }
  if (help) {
    std::fputs(app.help().c_str(), stdout);
    line.done = true;
    return line;
  }
  if (version) {
    std::printf("%s\n", StationVersionText().c_str());
    line.done = true;
    return line;
  }
  if (o.watch && (o.all || !o.ports.empty())) {
    Refuse(line, "updater-station: --watch takes no port and no --all");
    return line;
  }
  if (!o.watch && (o.ignorePresent || o.bell || !o.slots.empty())) {
    Refuse(line, std::string("updater-station: ") +
                     (o.ignorePresent ? "--ignore-present"
                      : o.bell        ? "--bell"
                                      : "--slots") +
                     " needs --watch");
    return line;
  }
  if (!o.watch && o.all == !o.ports.empty()) {
    Refuse(line, o.all ? "updater-station: --all takes no port" : "updater-station: no port given");
    return line;
  }
  for (size_t i = 0; i < o.ports.size(); ++i) {
    const std::string& p = o.ports[i];
    if (p.empty() || p[0] == '-') {
      Refuse(line, "updater-station: not a port: " + p);
      return line;
    }
    // Two updaters on one port would fight over the card and write one record.
    for (size_t j = 0; j < i; ++j) {
      if (o.ports[j] == p) {
        Refuse(line, "updater-station: port given twice: " + p);
        return line;
      }
    }
  }
  return line;
}
