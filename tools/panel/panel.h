// `focusctl panel`: the device in a browser, served on this machine.
#pragma once

#include "invocation.h"

namespace focus::ctl {

// Serves the panel until Ctrl-C and returns focusctl's exit status; in a
// build without the panel, says so.
int run_panel(const Invocation& invocation);

}  // namespace focus::ctl
