// A USB-serial adapter's latency timer: how long the adapter holds a short
// reply before it hands it to the host, and what to do when that is more
// than 1 ms.
#pragma once

#include <optional>
#include <string>

namespace focus::ctl {

// Where the port's adapter is described: the sysfs tree on Linux (the
// environment variable FOCUSCTL_SYSFS_ROOT replaces /sys, and
// FOCUSCTL_DEV_ROOT /dev, for tests with a tree of their own); the registry
// on Windows, where neither is used.
struct SystemRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};
SystemRoots system_roots();

struct AdapterLatency {
  std::string driver;                // Linux: ftdi_sio, cp210x, ...; Windows: FTDIBUS
  std::optional<unsigned> timer_ms;  // the latency timer, where the driver has one
  std::string source;                // the sysfs file or registry key it was read from
  std::string device;                // Linux: the tty (ttyUSB0); Windows: the port (COM5)
};

// The adapter behind `port` (a tty, a link to one such as /dev/serial/by-id/...,
// or COMn). Linux: the driver of sys/class/tty/TTY/device and
// sys/bus/usb-serial/devices/TTY/latency_timer. Windows: the LatencyTimer
// value of the FTDIBUS device whose PortName is the port. Empty where the
// port has no such adapter (a pty, a built-in UART, another driver).
AdapterLatency read_adapter_latency(const std::string& port, const SystemRoots& roots);

// For a timer above 1 ms: what it costs per reply and how to set it to 1 ms,
// for this platform, on one line each; `device` as read_adapter_latency()
// found it. Empty at 1 ms or less.
std::string latency_advice(unsigned timer_ms, const std::string& device);

}  // namespace focus::ctl
