// focusctl's commands, one row each: the name and summary the usage shows,
// the options and arguments CLI11 reads and checks into CommandArgs, and the
// function that runs the command.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_args.h"
#include "focus.h"
#include "reports.h"
#include "traffic_trace.h"

namespace focus::ctl {

struct Invocation;
class RunFiles;

// The command that prints the usage; --help and --version run it too.
inline constexpr const char* kHelpCommand = "help";

// A command's arguments refused, with the message that says what each value
// may be; thrown while CLI11 reads the command line.
struct ArgumentRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A connection that is open, as a device command gets it.
struct DeviceSession {
  std::string command;  // the row's name, for the report
  DeviceConnection* dev;
  TrafficTrace& trace;
  const Reporter& reporter;
  // The run's files, open; null where the caller writes none (the panel).
  RunFiles* files = nullptr;
};

// A device command on an open connection: makes its call and reports it;
// returns focusctl's exit status.
using ConnectionCall = std::function<int(const CommandArgs& args, const DeviceSession& session)>;

struct CommandRow {
  std::string name;
  std::string summary;
  // Adds the command's options and arguments to its subcommand: read into
  // `args` and checked by the subcommand's callback (ArgumentRefusal); its
  // --json sets `json`.
  std::function<void(CLI::App& command, CommandArgs& args, bool& json)> declare;
  // Runs the command as parsed; returns focusctl's exit status.
  std::function<int(const Invocation& invocation)> run;
  // The device commands of one call each, which the panel runs too.
  ConnectionCall on_connection;
};

// In the order of the usage text.
const std::vector<CommandRow>& command_rows();
const CommandRow* find_command_row(const std::string& name);

// Adds a subcommand for every row to `app`, read into `args`; a command's
// --json sets `json`.
void add_command_rows(CLI::App& app, CommandArgs& args, bool& json);

// The panel is a library of its own, or missing from the build: focusctl's
// main hands the table its entry point.
void set_panel_entry(std::function<int(const Invocation& invocation)> entry);

// Reads one command's words (its name first) as the command line would: its
// row, or null with `error` the command's message when they do not parse.
// Values starting with '-' read as options here.
const CommandRow* parse_command_words(const std::vector<std::string>& words, CommandArgs& args,
                                      std::string& error);

}  // namespace focus::ctl
