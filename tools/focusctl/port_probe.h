// `focusctl ports --probe`: which serial port the device is on, found by
// asking each port that is not in use for its system information.
#pragma once

#include "command_args.h"

namespace focus::ctl {

// `ports` with its options: [--probe [--yes] [PORT...]]. Without --probe,
// the list of ports. With it, the ports to be written to (those named, or
// else every port the list finds) are shown first; without --yes nothing is
// sent and the exit status is 2. With --yes each port that opens (that no
// program holds) gets the system-information request, and the report says
// which answered as the device does. Returns focusctl's exit status: 0 when
// at least one port answered, 3 when none could be probed (each skipped: in
// use or no serial line), 5 when those probed did not answer.
int run_ports_command(const PortsOptions& options, bool json);

}  // namespace focus::ctl
