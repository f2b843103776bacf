#include "station/package.h"

#include <filesystem>
#include <system_error>

#include "config/ini.h"
#include "config/updater_ini.h"
#include "config/versioning.h"

namespace {

double FileBytes(uint8_t component) {
  char path[kPathSize];
  if (!FindFirmwareFile(component, path)) return 0;
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return error ? 0 : static_cast<double>(size);
}

// Seconds for n bytes at a baud rate, ten bits a byte.
double Wire(double bytes, double baud) { return bytes * 10.0 / baud; }

}  // namespace

Package ReadPackage() {
  Package p;
  Ini ini;
  ini.SetFileName(kIniFileName);
  for (const char* key : {"Micro", "device1", "device5", "FPGA"}) {
    char value[Ini::kValueSize];
    if (ini.GetField("Device Version", key, value, sizeof value)) p.versions.push_back({key, value});
  }
  // Start-up wait, probes, reset and identification, then each file's wire time with
  // room for handshakes: the S-record text goes at most at 9600 baud, the VXP images
  // with their answers and the erase waits, the bitstream and the EDID at 115200.
  p.expectedSeconds =
      30.0 + Wire(FileBytes(kTargetMicro), 9600) * 2 + Wire(FileBytes(kTargetDevice1), 115200) * 3 + 20 +
      Wire(FileBytes(kTargetDevice5), 115200) * 3 + 40 + Wire(FileBytes(kTargetFpga), 115200) * 1.5 + 5;
  return p;
}

double TimeBound(const Package& package) { return package.expectedSeconds * 3 + 120; }

bool SameVersion(const std::string& card, const std::string& package) {
  Versioning a, b;
  if (!a.Parse(card.c_str()) || !b.Parse(package.c_str())) return card == package;
  return Compare(&a, &b) == 0;
}
