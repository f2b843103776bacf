#include "station/station_options.h"
#include "station/station_run.h"
#include "station/watch_run.h"

int main(int argc, char** argv) {
  const StationCommandLine line = ParseStationCommandLine(argc, argv);
  if (line.done) return line.status;
  return line.options.watch ? RunWatch(line.options) : RunStation(line.options);
}
