/*
 * Finds, on Windows, the FTDI adapter whose PortName is the port, and reads its LatencyTimer.
 * read_adapter_latency() walks every device id under the FTDIBUS key and every instance under
 * each. subkey_name() lists children by index until it returns empty. read_parameters() checks one
 * instance's Device Parameters and fills the result on a match. The first match ends both loops,
 * and the roots are not used on this platform.
 */
#include <windows.h>

#include <string>

#include "adapter_latency.h"

namespace focus::ctl {

namespace {

// FTDI's driver keeps each adapter under Enum\FTDIBUS\<device id>\<instance>,
// with PortName and LatencyTimer in its Device Parameters.
constexpr const char* kFtdiBus = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

// Empty both past the last subkey and when a name does not fit the 256-byte buffer; either way it
// ends the caller's loop.
std::string subkey_name(HKEY key, DWORD index) {
  char name[256] = {0};
  DWORD size = sizeof name;
  if (RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) return {};
  return std::string(name, size);
}

// The adapter's Device Parameters when its PortName is `port`.
bool read_parameters(const std::string& path, const std::string& port, AdapterLatency& latency) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  char name[64] = {0};
  // One byte is held back, so a value stored without its own terminator still ends in the zeroed
  // last byte before _stricmp reads it.
  DWORD size = sizeof name - 1;
  DWORD type = 0;
  // The port name is compared without regard to case, so "com5" matches a PortName of "COM5". A
  // value that is not REG_SZ is no match.
  bool found = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size) ==
                   ERROR_SUCCESS &&
               type == REG_SZ && _stricmp(name, port.c_str()) == 0;
  if (found) {
    latency.driver = "FTDIBUS";
    latency.device = name;
    DWORD timer = 0;
    size = sizeof timer;
    if (RegQueryValueExA(key, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE*>(&timer), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD) {
      latency.timer_ms = static_cast<unsigned>(timer);
      latency.source = "HKLM\\" + path + "\\LatencyTimer";
    }
  }
  RegCloseKey(key);
  return found;
}

}  // namespace

SystemRoots system_roots() {
  return {};
}

AdapterLatency read_adapter_latency(const std::string& port, const SystemRoots&) {
  AdapterLatency latency;
  // "\\.\COM10" is the same port as "COM10".
  const std::string name = port.rfind("\\\\.\\", 0) == 0 ? port.substr(4) : port;
  HKEY bus = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFtdiBus, 0, KEY_READ, &bus) != ERROR_SUCCESS) return latency;
  bool found = false;
  // found ends both loops at the first match. A device key that cannot be opened is skipped, not
  // treated as the end.
  for (DWORD i = 0; !found; ++i) {
    const std::string device = subkey_name(bus, i);
    if (device.empty()) break;
    HKEY instances = nullptr;
    const std::string device_path = std::string(kFtdiBus) + "\\" + device;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, device_path.c_str(), 0, KEY_READ, &instances) != ERROR_SUCCESS) {
      continue;
    }
    for (DWORD j = 0; !found; ++j) {
      const std::string instance = subkey_name(instances, j);
      if (instance.empty()) break;
      found = read_parameters(device_path + "\\" + instance + "\\Device Parameters", name, latency);
    }
    RegCloseKey(instances);
  }
  RegCloseKey(bus);
  return latency;
}

}  // namespace focus::ctl
