// The program's Updater.ini: the shared lookups and the component keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Component numbers (UpdateTarget values).
enum UpdateTarget : uint8_t {
  kTargetFpga = 0,
  kTargetMicro = 2,
  kTargetEdid = 3,
  kTargetDevice1 = 9,
  kTargetDevice5 = 10,
};

constexpr const char* kIniFileName = "Updater.ini";
constexpr size_t kPathSize = 260;

// The key of a component number, or null for any other number.
const char* ComponentKey(uint8_t number);

// 7, 8, 9, or 99 when missing or unknown.
int ReadCardType();

// True when "Device Firmware" names the component's file and it exists; `path` holds kPathSize bytes.
bool FindFirmwareFile(uint8_t number, char* path);

// True when Updater.ini has any entry for the component, a version, a file or a force
// value: a package without one does not carry it.
bool ComponentInPackage(uint8_t number);

// True when "Device Version" gives the component a version the update can compare.
bool ConfiguredVersionUsable(uint8_t number);

// One line, without a line end, for each "Device Version" value that is not digits and
// points, with how the update reads it.
std::vector<std::string> VersionTextNotes();
