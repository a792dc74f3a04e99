// `focusctl doctor PORT`: what stands between the host and the device on one
// port: the USB-serial adapter and its latency timer, whether the port is
// free, its line settings, and with --yes how long the system-information
// request takes in each wait mode.
#pragma once

#include <string>

namespace focus::ctl {

struct DoctorOptions {
  std::string port;
  bool yes = false;  // do send the system-information request
};

// Without --yes nothing is written to the port (it is opened and closed to
// see whether it is free). Returns focusctl's exit status: 0 the port is
// free (with --yes: and answered in both wait modes), 3 it cannot be opened,
// or the status of the first request that failed.
int run_doctor(const DoctorOptions& options, bool json);

}  // namespace focus::ctl
