// Names in the station's output folder.
#pragma once
#include <string>

// `name` in the folder `dir`.
std::string InFolder(const std::string& dir, const std::string& name);

// A port name as a file name: "/dev/ttyUSB0" gives "dev_ttyUSB0", "serial:AB12" "serial_AB12".
std::string FileStem(const std::string& port);
