// The program's Updater.ini: the shared lookups and the component keys.
#pragma once
#include <cstddef>
#include <cstdint>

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
