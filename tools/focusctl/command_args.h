// What a focusctl command's options and arguments parsed into: the values
// its run function works with, checked once as the command line is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device_commands.h"
#include "doctor.h"
#include "monitor.h"

namespace focus::ctl {

// `ports`: the list, or with `probe` the ports that answer as the device.
struct PortsOptions {
  bool probe = false;
  bool yes = false;                // do write to the ports
  std::vector<std::string> ports;  // named on the command line
};

// `panel`: the address as given (HOST:PORT, split where it is served).
struct PanelArgs {
  std::optional<std::string> listen;
  std::vector<std::string> allow_hosts;
  bool open_browser = false;
};

struct CommandArgs {
  Values values;                            // a simple device command's values, in order
  std::optional<std::uint32_t> timeout_ms;  // single-focus --timeout
  MonitorOptions monitor;
  bool confirmed = false;  // demo --yes
  PortsOptions ports;
  DoctorOptions doctor;
  PanelArgs panel;
  std::vector<std::string> words;  // encode, decode: the words as they come
};

}  // namespace focus::ctl
