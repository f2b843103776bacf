// What the station reads of the package folder's Updater.ini: the versions a card
// must hold afterwards and a bound on how long one card may take.
#pragma once
#include <string>
#include <vector>

struct PackageVersion {
  std::string component;  // "Micro", "device1", "device5", "FPGA"
  std::string version;    // as "Device Version" gives it
};

struct Package {
  std::vector<PackageVersion> versions;
  double expectedSeconds = 0;  // one card's full update at the link's rates
};

Package ReadPackage();

// Seconds after which a card's updater is stopped: a generous multiple of the expected time.
double TimeBound(const Package& package);

// A version a card reported against the package's: true when they are the same version.
bool SameVersion(const std::string& card, const std::string& package);
