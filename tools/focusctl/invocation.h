// focusctl's command line: where the device is, how to print, and what to
// do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_args.h"
#include "sim_options.h"

namespace focus::ctl {

struct CommandRow;

struct Invocation {
  bool json = false;
  std::string help_text;            // what the help command prints: --help, --version or help
  bool trace = false;               // --trace: print the traffic as it happens
  std::string capture;              // --capture FILE: the line's traffic as pcapng; empty: none
  std::uint64_t capture_limit = 0;  // --capture-limit BYTES
  std::string port;                 // --port NAME; empty: none given
  bool prompt = false;              // --prompt: the library's prompt wait mode
  bool match_command = false;       // --match-command: replies count only with the request's command byte
  bool sim_requested = false;
  sim::SimOptions sim;
  const CommandRow* row = nullptr;  // the command to run
  std::string command;              // its name
  CommandArgs args;                 // its options and arguments, checked
  // The refusal is about the command's own arguments: under the command's
  // --json it is a JSON object too.
  bool refused_arguments = false;
};

// False, with `error` saying what is wrong, for a command line that cannot
// run. Options before the command select the device and the output; each
// command's options and arguments are read and checked by its row.
bool parse_invocation(const std::vector<std::string>& argv, Invocation& out, std::string& error);

std::string usage_line();

}  // namespace focus::ctl
