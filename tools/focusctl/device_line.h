// Where focusctl reaches the device: the port named with --port, or the
// simulator started in this process on a pseudo-terminal (or, with
// --sim-device, on one end of a serial pair whose other end --port names).
#pragma once

#include <memory>
#include <string>

#include "invocation.h"
#include "run_files.h"
#include "sim_thread.h"

namespace focus::ctl {

class DeviceLine {
 public:
  // Null, with `error` set and `exit_code` the status to leave with, when
  // the simulator cannot be started or is not available. The simulator logs
  // into `files`' log, which the caller checked and opens; without them,
  // into a log of the line's own, put in place as the simulator starts.
  static std::unique_ptr<DeviceLine> reach(const Invocation& invocation, std::string& error, int& exit_code,
                                           RunFiles* files = nullptr);

  // The name to hand focus_init.
  const std::string& port() const { return port_; }
  // The name as the user gave it, for messages (without the "\\.\" that
  // Windows needs from COM10 up).
  const std::string& shown_name() const { return shown_name_; }
  bool simulated() const { return simulated_; }

 private:
  std::string port_;
  std::string shown_name_;
  bool simulated_ = false;
  std::unique_ptr<sim::SimulatorThread> simulator_;
};

}  // namespace focus::ctl
