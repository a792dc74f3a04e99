// The simulator's options on a CLI11 command line: focus-sim's own, and
// focusctl's with --sim. Each value is checked as parse_sim_option checks it,
// with its messages.
#pragma once

#include <CLI/CLI.hpp>

#include "sim_options.h"

namespace focus::sim {

// Adds every simulator option to `app` in the group `group`; `given` turns
// true when any of them is used.
void add_sim_options(CLI::App& app, SimOptions& options, bool& given, const std::string& group = "Simulator");

// Adds the option `name` (focus-sim's --device, focusctl's --sim-device):
// the serial line to serve instead of a new pseudo-terminal.
void add_device_option(CLI::App& app, SimOptions& options, const std::string& name, const std::string& group);

}  // namespace focus::sim
