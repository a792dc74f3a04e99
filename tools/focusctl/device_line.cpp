#include "device_line.h"

#include "port_name.h"
#include "status_codes.h"
#include "system_names.h"

namespace focus::ctl {

namespace {

// The bytes focus_init takes for the line's name; false, with `error`,
// when the name cannot be written in them.
bool set_open_name(const std::string& port, const std::string& shown, std::string& open_name,
                   std::string& error, int& exit_code) {
  if (library_name_bytes(port, open_name)) return true;
  error = "cannot open " + shown +
          ": the name has characters outside this system's ANSI code page, and the library takes a port "
          "name as a narrow (char*) string; rename the port (Device Manager) or use a name such as COM3";
  exit_code = kExitCannotOpen;
  return false;
}

}  // namespace

std::unique_ptr<DeviceLine> DeviceLine::reach(const Invocation& invocation, std::string& error,
                                              int& exit_code, RunFiles* files) {
  auto line = std::make_unique<DeviceLine>();
  if (!invocation.port.empty() && !invocation.sim_requested) {
    line->port_ = sim::library_port_name(invocation.port);
    line->shown_name_ = invocation.port;
    if (!set_open_name(line->port_, line->shown_name_, line->open_name_, error, exit_code)) return nullptr;
    return line;
  }
  if (!invocation.sim_requested) {
    // Never the simulator unasked: a result from it could pass for the
    // device's.
    error = "give --port NAME (see `focusctl ports`) or --sim";
    exit_code = kExitUsage;
    return nullptr;
  }
  // Without the caller's files, the log is this line's own: checked before
  // the simulator starts, put in place once it serves.
  RunFiles own;
  if (files == nullptr && !own.check(invocation, error)) {
    exit_code = kExitFailure;
    return nullptr;
  }
  const RunFiles& used = files != nullptr ? *files : own;
  line->simulator_ = sim::SimulatorThread::start(invocation.sim, error, used.log().sink());
  if (!line->simulator_) {
    error = "cannot start the simulator: " + error;
    exit_code = kExitCannotOpen;
    return nullptr;
  }
  if (files == nullptr && !own.open(error)) {
    exit_code = kExitFailure;
    return nullptr;
  }
  // On a pair, the host's end is the one --port names.
  line->port_ =
      invocation.sim.port.empty() ? line->simulator_->port() : sim::library_port_name(invocation.port);
  line->shown_name_ = invocation.sim.port.empty() ? line->port_ : invocation.port;
  line->simulated_ = true;
  if (!set_open_name(line->port_, line->shown_name_, line->open_name_, error, exit_code)) return nullptr;
  return line;
}

}  // namespace focus::ctl
