/*
 * Lists serial ports as SerialPortInfo records and prints them. On Windows, names come from the
 * registry's SERIALCOMM map, each described by the friendly name of the matching Ports-class
 * device. Elsewhere, names come from the by-id links under dev_root and the tty class under
 * sys_root; each tty gets its driver and the fields of the USB device above it. run_ports pairs
 * each port by index with read_adapter_latency and prints one JSON line, or one text line per port
 * with latency advice once per adapter.
 */
#include "port_list.h"

#include <algorithm>
#include <cstdio>

#include "adapter_latency.h"
#include "console_text.h"
#include "json_output.h"
#include "status_codes.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <setupapi.h>
#else
#include <algorithm>
#include <filesystem>
#include <fstream>
#endif

namespace focus::ctl {

#ifdef _WIN32

namespace {

// The class of serial and parallel ports ("Ports (COM & LPT)").
const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Friendly name of the device whose PortName is `com`, from the Ports class.
std::string friendly_name(const std::string& com) {
  // Scans each present Ports-class device and reads PortName from its registry key. It takes the
  // friendly name of the first device whose PortName equals com. The result is empty if the class
  // set cannot be opened, nothing matches, or the property is absent.
  std::string found;
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return found;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  // The loop also stops as soon as a name has been found.
  for (DWORD i = 0; found.empty() && SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char port[64] = {0};
    // One byte is held back so the zero terminator survives a registry string stored without one.
    DWORD size = sizeof port - 1;
    DWORD type = 0;
    const bool named = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                                        &size) == ERROR_SUCCESS;
    // The key is closed before the comparison, so every path through the loop releases it.
    RegCloseKey(key);
    if (!named || com != port) continue;
    char name[256] = {0};
    if (SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                          reinterpret_cast<BYTE*>(name), sizeof name - 1, nullptr)) {
      found = name;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

}  // namespace

// The root arguments are unused here; they only steer the sysfs branch.
std::vector<SerialPortInfo> list_serial_ports(const std::string&, const std::string&) {
  std::vector<SerialPortInfo> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return ports;
  }
  // Values are enumerated by index until ERROR_NO_MORE_ITEMS. The value name is the kernel device
  // and the data is the COM name. A value that fails (for example, too long for the buffer) or
  // isn't a string is skipped, not fatal.
  for (DWORD i = 0;; ++i) {
    char device[256] = {0};
    DWORD device_size = sizeof device - 1;
    char com[64] = {0};
    DWORD com_size = sizeof com - 1;
    DWORD type = 0;
    const LONG status =
        RegEnumValueA(key, i, device, &device_size, nullptr, &type, reinterpret_cast<BYTE*>(com), &com_size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    SerialPortInfo info;
    info.name = com;
    info.target = device;  // the kernel's name, \Device\Serial0
    // Costs one full Ports-class scan per port.
    info.description = friendly_name(info.name);
    ports.push_back(info);
  }
  RegCloseKey(key);
  return ports;
}

#else

namespace {

namespace fs = std::filesystem;

// Yields empty when the file is missing or unreadable, since getline on a failed stream leaves
// line empty.
std::string first_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The USB device above a tty in sysfs: the nearest directory with idVendor.
void add_usb_fields(const fs::path& device, SerialPortInfo& info) {
  std::error_code error;
  // Resolves the sysfs links to the real device path, so parent_path climbs the device tree. If
  // this fails, error is set and the loop never runs.
  fs::path dir = fs::canonical(device, error);
  // Climbs at most 8 levels and stops at the root, where has_relative_path is false. An error from
  // exists also ends the walk.
  for (int depth = 0; !error && depth < 8 && dir.has_relative_path(); ++depth, dir = dir.parent_path()) {
    // Non-USB ports find no idVendor within the limit and keep these fields empty.
    if (!fs::exists(dir / "idVendor", error)) continue;
    info.vendor_id = first_line(dir / "idVendor");
    info.product_id = first_line(dir / "idProduct");
    info.serial = first_line(dir / "serial");
    info.manufacturer = first_line(dir / "manufacturer");
    info.description = first_line(dir / "product");
    return;
  }
}

}  // namespace

// One adapter can appear twice, once as its by-id link and once as its tty; both are kept.
std::vector<SerialPortInfo> list_serial_ports(const std::string& dev_root, const std::string& sys_root) {
  std::vector<SerialPortInfo> ports;
  std::error_code error;
  const fs::path by_id = fs::path(dev_root) / "serial" / "by-id";
  std::vector<fs::path> links;
  // A missing by-id directory sets error and adds no links, then the tty scan still runs.
  for (const fs::directory_entry& entry : fs::directory_iterator(by_id, error)) links.push_back(entry.path());
  // Sorted because directory order is unspecified, so the listing is stable between runs.
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    SerialPortInfo info;
    info.name = link.string();
    std::error_code resolve_error;
    const fs::path target = fs::canonical(link, resolve_error);
    // canonical fails for a link whose target is absent; the raw link text is shown then. If
    // read_symlink fails too, target is empty.
    info.target = resolve_error ? fs::read_symlink(link, resolve_error).string() : target.string();
    ports.push_back(info);
  }

  std::vector<fs::path> ttys;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(fs::path(sys_root) / "class" / "tty", error)) {
    ttys.push_back(entry.path());
  }
  std::sort(ttys.begin(), ttys.end());
  for (const fs::path& tty : ttys) {
    std::error_code driver_error;
    const fs::path driver = fs::read_symlink(tty / "device" / "driver", driver_error);
    if (driver_error) continue;  // virtual consoles, ptys: no driver
    SerialPortInfo info;
    // Built from dev_root and the sysfs entry, e.g. "/dev" and ttyUSB0 give "/dev/ttyUSB0".
    // Whether that node exists is not checked.
    info.name = (fs::path(dev_root) / tty.filename()).string();
    info.driver = driver.filename().string();
    // The 8250 driver lists every legacy port it might have; type 0 means
    // it found no UART there.
    if (info.driver == "serial8250" && first_line(tty / "type") == "0") continue;
    add_usb_fields(tty / "device", info);
    ports.push_back(info);
  }
  return ports;
}

#endif

// {"/dev/ttyUSB0", "COM3"} gives "/dev/ttyUSB0, COM3"; an empty list gives "none".
std::string found_port_names(const std::vector<SerialPortInfo>& ports) {
  if (ports.empty()) return "none";
  std::string names;
  for (const SerialPortInfo& port : ports) {
    if (!names.empty()) names += ", ";
    names += port.name;
  }
  return names;
}

int run_ports(bool json) {
  const SystemRoots roots = system_roots();
  const std::vector<SerialPortInfo> ports = list_serial_ports(roots.dev, roots.sys);
  std::vector<AdapterLatency> adapters;
  // adapters[i] belongs to ports[i]; both loops below rely on this shared index.
  for (const SerialPortInfo& p : ports) adapters.push_back(read_adapter_latency(p.name, roots));
  if (json) {
    Json list = Json::array();
    for (std::size_t i = 0; i < ports.size(); ++i) {
      const SerialPortInfo& p = ports[i];
      const AdapterLatency& a = adapters[i];
      Json item = Json::object();
      item["name"] = p.name;
      item["target"] = p.target;
      // The listing's driver wins. The latency reader's fills in when the listing has none, as on
      // Windows.
      item["driver"] = p.driver.empty() ? a.driver : p.driver;
      item["description"] = p.description;
      item["manufacturer"] = p.manufacturer;
      item["vendor_id"] = p.vendor_id;
      item["product_id"] = p.product_id;
      item["serial"] = p.serial;
      // JSON null when no latency timer was read.
      item["latency_timer_ms"] = a.timer_ms ? Json(static_cast<std::int64_t>(*a.timer_ms)) : Json();
      item["latency_advice"] = a.timer_ms ? latency_advice(*a.timer_ms, a.device) : "";
      list.push_back(item);
    }
    Json out = Json::object();
    out["command"] = "ports";
    out["count"] = static_cast<std::int64_t>(ports.size());
    out["ports"] = list;
    print_text(stdout, "%s\n", json_line(out).c_str());
    return kExitOk;
  }
  if (ports.empty()) {
    print_text(stdout, "no serial port found\n");
    return kExitOk;
  }
  std::vector<std::string> advised;  // a by-id link and its tty share one adapter
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const SerialPortInfo& p = ports[i];
    const AdapterLatency& a = adapters[i];
    std::string line = p.name;
    if (!p.target.empty()) line += " -> " + p.target;
    std::string details;
    const auto add = [&](const std::string& label, const std::string& value) {
      if (value.empty()) return;
      if (!details.empty()) details += ", ";
      details += label + value;
    };
    add("", p.description);
    add("", p.manufacturer);
    if (!p.vendor_id.empty()) add("USB ", p.vendor_id + ":" + p.product_id);
    add("serial ", p.serial);
    add("driver ", p.driver.empty() ? a.driver : p.driver);
    if (a.timer_ms) add("latency timer ", std::to_string(*a.timer_ms) + " ms");
    print_text(stdout, "%s%s%s\n", line.c_str(), details.empty() ? "" : "   ", details.c_str());
    // The second port resolving to an already-advised adapter prints no advice. Ports without a
    // timer reading get none either.
    if (!a.timer_ms || std::find(advised.begin(), advised.end(), a.device) != advised.end()) continue;
    advised.push_back(a.device);
    std::string advice = latency_advice(*a.timer_ms, a.device);
    // Indented under its port.
    for (std::size_t at = 0; at < advice.size(); at = advice.find('\n', at) + 1) advice.insert(at, "  ");
    print_text(stdout, "%s", advice.c_str());
  }
  return kExitOk;
}

}  // namespace focus::ctl
