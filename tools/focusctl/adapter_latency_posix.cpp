/*
 * Finds, on Linux, the tty behind a port name and reads its driver and usb-serial latency timer
 * from the sysfs tree under the given roots. system_roots() picks the roots.
 * read_adapter_latency() then fills each field on its own, leaving it empty where its link or file
 * is missing.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "adapter_latency.h"

namespace focus::ctl {

namespace fs = std::filesystem;

SystemRoots system_roots() {
  SystemRoots roots;
  if (const char* dev = std::getenv("FOCUSCTL_DEV_ROOT"); dev != nullptr && *dev != '\0') roots.dev = dev;
  if (const char* sys = std::getenv("FOCUSCTL_SYSFS_ROOT"); sys != nullptr && *sys != '\0') roots.sys = sys;
  return roots;
}

AdapterLatency read_adapter_latency(const std::string& port, const SystemRoots& roots) {
  AdapterLatency latency;
  std::error_code error;
  // The tty as named (ttyUSB0), or the one a link such as
  // /dev/serial/by-id/... points to.
  const fs::path classes = fs::path(roots.sys) / "class" / "tty";
  std::string name = fs::path(port).filename().string();
  // A name with no entry under class/tty, such as a by-id link's name, is replaced by the name of
  // the path the link resolves to. If that resolution fails, the name stays as given.
  if (name.empty() || !fs::exists(classes / name, error)) {
    const fs::path resolved = fs::canonical(port, error);
    if (!error) name = resolved.filename().string();
  }
  if (name.empty()) return latency;
  latency.device = name;

  const fs::path driver = fs::read_symlink(classes / name / "device" / "driver", error);
  if (!error) latency.driver = driver.filename().string();

  const fs::path timer = fs::path(roots.sys) / "bus" / "usb-serial" / "devices" / name / "latency_timer";
  std::ifstream in(timer);
  unsigned value = 0;
  // A missing file or a non-number leaves both timer_ms and source unset, as for a pty or a driver
  // without the timer.
  if (in >> value) {
    latency.timer_ms = value;
    latency.source = timer.string();
  }
  return latency;
}

}  // namespace focus::ctl
