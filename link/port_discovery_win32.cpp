#include <windows.h>
// windows.h first: the SetupAPI headers need its types.
#include <initguid.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "link/port_discovery.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "USB\VID_10C4&PID_EA60\0001": vendor, product and the serial number (the last
// part, unless Windows made it up because the device has none: it then holds "&").
bool ParseInstanceId(const std::string& id, std::string& vid, std::string& pid, std::string& serial) {
  const std::string upper = [&] {
    std::string u = id;
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
  }();
  const size_t v = upper.find("VID_");
  const size_t p = upper.find("PID_");
  if (upper.compare(0, 4, "USB\\") != 0 || v == std::string::npos || p == std::string::npos) return false;
  vid = Lower(id.substr(v + 4, 4));
  pid = Lower(id.substr(p + 4, 4));
  const size_t last = id.find_last_of('\\');
  serial = last == std::string::npos ? std::string() : id.substr(last + 1);
  if (serial.find('&') != std::string::npos) serial.clear();
  return true;
}

std::string InstanceId(DEVINST inst) {
  char id[MAX_DEVICE_ID_LEN + 1] = {};
  if (CM_Get_Device_IDA(inst, id, sizeof id, 0) != CR_SUCCESS) return std::string();
  return id;
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& info) {
  HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return std::string();
  char name[64] = {};
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  const LONG rc = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::string();
  return name;
}

std::string DeviceText(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
  char text[256] = {};
  if (!SetupDiGetDeviceRegistryPropertyA(set, &info, property, nullptr, reinterpret_cast<BYTE*>(text),
                                         sizeof text - 1, nullptr)) {
    return std::string();
  }
  return text;
}

bool IsCp210x(const std::string& vid, const std::string& pid) {
  if (vid != "10c4") return false;
  for (const char* p : {"ea60", "ea61", "ea63", "ea70", "ea71", "ea7a", "ea7b"}) {
    if (pid == p) return true;
  }
  return false;
}

long ComNumber(const std::string& name) {
  return name.size() > 3 ? std::strtol(name.c_str() + 3, nullptr, 10) : 0;
}

}  // namespace

std::vector<PortListing> ListBridgePorts() {
  std::vector<PortListing> out;
  HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return out;
  SP_DEVINFO_DATA info;
  info.cbSize = sizeof info;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &info); ++i) {
    std::string id = InstanceId(info.DevInst);
    std::string vid, pid, serial;
    if (!ParseInstanceId(id, vid, pid, serial) || !IsCp210x(vid, pid)) continue;
    // An interface of a multi-port bridge ("&MI_"): the serial number is its parent's.
    if (id.find("&MI_") != std::string::npos || id.find("&mi_") != std::string::npos) {
      DEVINST parent = 0;
      std::string pv, pp;
      serial.clear();
      if (CM_Get_Parent(&parent, info.DevInst, 0) == CR_SUCCESS)
        ParseInstanceId(InstanceId(parent), pv, pp, serial);
    }
    const std::string name = PortNameOf(set, info);
    if (name.compare(0, 3, "COM") != 0) continue;
    PortListing p;
    p.name = name;
    p.vidPid = vid + ":" + pid;
    p.serial = serial.empty() ? "-" : serial;
    p.product = DeviceText(set, info, SPDRP_DEVICEDESC);
    // The first of its location paths, e.g. PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(3)#USB(2).
    p.location = DeviceText(set, info, SPDRP_LOCATION_PATHS);
    if (p.location.empty()) p.location = "-";
    out.push_back(p);
  }
  SetupDiDestroyDeviceInfoList(set);
  std::sort(out.begin(), out.end(),
            [](const PortListing& a, const PortListing& b) { return ComNumber(a.name) < ComNumber(b.name); });
  return out;
}

// The port layer opens no working-directory entries on Windows.
std::vector<PortListing> ListSimulatedPorts() { return {}; }

std::string PortNameOfDevicePath(const std::string&) { return std::string(); }

std::string DevicePathRefusal(const std::string&) { return std::string(); }
