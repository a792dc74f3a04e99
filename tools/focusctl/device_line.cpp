#include "device_line.h"

#include "port_name.h"
#include "status_codes.h"

namespace focus::ctl {

std::unique_ptr<DeviceLine> DeviceLine::reach(const Invocation& invocation, std::string& error,
                                              int& exit_code, RunFiles* files) {
  auto line = std::make_unique<DeviceLine>();
  if (!invocation.port.empty() && !invocation.sim_requested) {
    line->port_ = sim::library_port_name(invocation.port);
    line->shown_name_ = invocation.port;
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
  return line;
}

}  // namespace focus::ctl
