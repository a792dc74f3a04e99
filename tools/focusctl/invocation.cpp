/*
 * Builds focusctl's CLI11 parser, parses argv into an Invocation and turns each kind of failure
 * into one message. The options before the command fill Invocation fields directly, and
 * add_command_rows adds one subcommand per row, filling out.args. After parsing, a callback checks
 * the device and --capture options, and then the chosen row is looked up. --help and --version end
 * parsing through CLI::Success and are run as the help command with their text already made.
 */
#include "invocation.h"

#include <CLI/CLI.hpp>

#include "command_rows.h"
#include "focus.h"
#include "line_capture.h"
#include "name_suggestion.h"
#include "port_name.h"
#include "sim_cli.h"

namespace focus::ctl {

namespace {

// With all three version macros defined the number is built from them; otherwise the project's
// version string is used as it is.
std::string version_text() {
#if defined(FOCUS_VERSION_MAJOR) && defined(FOCUS_VERSION_MINOR) && defined(FOCUS_VERSION_PATCH)
  return "focusctl " + std::to_string(FOCUS_VERSION_MAJOR) + "." + std::to_string(FOCUS_VERSION_MINOR) + "." +
         std::to_string(FOCUS_VERSION_PATCH);
#else
  return std::string("focusctl ") + FOCUS_PROJECT_VERSION;
#endif
}

// "unknown command "sysinfo"; did you mean sys-info?"
std::string unknown_command(const std::string& word, const CLI::App& app) {
  // The candidates are the names of every registered subcommand. When no name is close enough, the
  // message carries no suggestion.
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
  const std::string best = closest_name(word, names);
  std::string message = "unknown command \"" + word + "\"";
  if (!best.empty()) message += "; did you mean " + best + "?";
  return message;
}

// A command line refused for its device or output options.
struct LineRefusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the device is: a port, the simulator, or the simulator on one end of
// a pair and focusctl on the other.
void check_device_options(const Invocation& out, bool port_given, bool sim_options_given) {
  // port_given together with an empty port means --port was given an empty value, such as --port
  // "".
  if (port_given && out.port.empty())
    throw LineRefusal("--port needs a port name, such as /dev/ttyUSB0 or COM3");
  // A simulator device name makes this a pair. It must come with --sim and a different --port,
  // e.g. --sim --sim-device /dev/pts/3 --port /dev/pts/4, and the simulator's own options must not
  // conflict.
  if (!out.sim.port.empty()) {
    // The simulator on one end of a pair, focusctl on the other.
    if (!out.sim_requested || out.port.empty()) {
      throw LineRefusal("--sim-device NAME goes with --sim and --port OTHER: the two ends of a serial pair");
    }
    if (sim::same_port(out.sim.port, out.port)) {
      throw LineRefusal(
          "--sim-device and --port both name " + out.port +
          ": give the two ends of a serial pair, the simulator on one and focusctl on the other");
    }
    const std::string conflict = sim::conflict_in(out.sim);
    if (!conflict.empty()) throw LineRefusal(conflict);
    return;
  }
#ifdef _WIN32
  if (out.sim_requested) {
    throw LineRefusal(
        "on Windows the simulator needs a COM port pair: --sim --sim-device COMn --port COMm, the two ends "
        "of a null-modem pair (com0com or a cable)");
  }
#endif
  // Outside a pair, a port given together with --sim or with any simulator option is refused.
  if (!out.port.empty() && (out.sim_requested || sim_options_given)) {
    throw LineRefusal(
        "--port and the simulator (--sim and its options) exclude each other, unless --sim-device names "
        "the simulator's end of a pair");
  }
}

}  // namespace

bool parse_invocation(const std::vector<std::string>& argv, Invocation& out, std::string& error) {
  CLI::App app("Drives a focus device through the library, one subcommand per library function.", "focusctl");
  app.set_version_flag("--version", version_text());
  app.footer(
      "Give --port NAME (`focusctl ports` lists the ports) or --sim (the simulator inside this process, on a "
      "pseudo-terminal of its own; with --sim-device NAME on one end of a serial pair instead, focusctl on "
      "the "
      "other end named by --port: how --sim works on Windows).\n"
      "Exit status: 0 success; 1 other failure (decode found bad bytes, out of memory, a file that cannot be "
      "written); 2 usage; 3 the port cannot be opened (ports --probe: no port could be probed); 4 the device "
      "refused or failed; 5 timeout; 6 the request could not be written; 130 Ctrl-C cancelled the call "
      "waiting for the device (monitor: Ctrl-C is its normal end, 0).");
  app.add_option(
         "--port", out.port,
         "the serial port: /dev/ttyUSB0, /dev/serial/by-id/...; COM3 on Windows (`focusctl ports`); or a "
         "serial device server: tcp://HOST:PORT (raw), rfc2217://HOST:PORT")
      ->type_name("NAME");
  app.add_flag("--sim", out.sim_requested, "the simulator inside this process instead of a port");
  app.add_flag("--json", out.json, "one JSON object per line instead of text");
  app.add_flag("--prompt", out.prompt,
               "the library's prompt wait mode (focus_set_wait_mode) instead of the paced one");
  app.add_flag("--match-command", out.match_command,
               "a reply decides a call only with the request's command byte (focus_set_reply_match), so "
               "a late answer or a running stream cannot");
  app.add_flag("--trace", out.trace,
               "every byte written and read, on stderr as it happens, decoded; !! on bad frames");
  // Set before add_option so that this default stands when --capture-limit is not given.
  out.capture_limit = kDefaultCaptureLimit;
  app.add_option(
         "--capture", out.capture,
         "every byte written and read, with its direction and time in µs, to FILE as pcapng "
         "(Wireshark: link type 250, tools/wireshark/focus.lua decodes it; `focusctl decode --capture "
         "FILE` prints it); FILE is checked before anything is sent and replaced when the device is "
         "open")
      ->type_name("FILE");
  app.add_option("--capture-limit", out.capture_limit,
                 "the largest --capture may grow; there it stops, with a message (default 1000000000)")
      ->type_name("BYTES")
      ->check(CLI::PositiveNumber);
  bool sim_options_given = false;
  sim::add_sim_options(app, out.sim, sim_options_given, "Simulator (with --sim)");
  sim::add_device_option(app, out.sim, "--sim-device", "Simulator (with --sim)");

  add_command_rows(app, out.args, out.json);
  // Zero is allowed so that --help and --version work on their own. A missing command is then
  // refused by the callback with its own message.
  app.require_subcommand(0, 1);
  // Before the command's own checks: the device and the output.
  app.parse_complete_callback([&] {
    if (app.get_subcommands().empty()) throw LineRefusal("no command given");
    const std::string command = app.get_subcommands().front()->get_name();
    if (command == kHelpCommand) return;  // help needs no device
    check_device_options(out, app.count("--port") > 0, sim_options_given);
    // The commands that open no connection of focusctl's own have no line
    // to capture.
    if (!out.capture.empty() && (command == "encode" || command == "decode" || command == "ports")) {
      std::string refusal = "--capture records the line of a device command, monitor, panel or demo; ";
      refusal += command;
      refusal += " does not take it";
      throw LineRefusal(refusal);
    }
  });

  // CLI11's vector overload of parse takes the arguments last first, hence the reversed copy.
  std::vector<std::string> reversed(argv.rbegin(), argv.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::Success& done) {
    out.row = find_command_row(kHelpCommand);
    out.command = out.row->name;
    // CallForVersion is the Success thrown by --version. Otherwise --help was given: before any
    // command it yields the general help, after one it yields that command's help.
    out.help_text = dynamic_cast<const CLI::CallForVersion*>(&done) != nullptr ? version_text() + "\n"
                    : app.get_subcommands().empty()                            ? app.help()
                                                    : app.get_subcommands().front()->help();
    return true;
  } catch (const LineRefusal& refusal) {
    error = refusal.what();
    return false;
  } catch (const ArgumentRefusal& refusal) {
    error = refusal.what();
    out.refused_arguments = true;
    return false;
  } catch (const CLI::ExtrasError& failure) {
    // The leftovers decide the message. A plain word left over while no command was parsed is an
    // unknown command, with a suggestion. A leftover starting with '-' is an unknown option.
    // Anything else gets CLI11's own text.
    const std::vector<std::string> extras = app.remaining();
    const std::string first = extras.empty() ? "" : extras.front();
    if (app.get_subcommands().empty() && !first.empty() && first[0] != '-') {
      error = unknown_command(first, app);
    } else if (!first.empty() && first[0] == '-') {
      error = "unknown option " + first;
    } else {
      error = failure.what();
    }
    return false;
  } catch (const CLI::ParseError& failure) {
    error = failure.what();
    // A parse error whose text starts with --port, such as --port with no value, gets the same
    // message as an empty port.
    if (error.rfind("--port", 0) == 0) error = "--port needs a port name, such as /dev/ttyUSB0 or COM3";
    return false;
  }

  // Exactly one subcommand is present here, because none would have been refused in the callback.
  out.row = find_command_row(app.get_subcommands().front()->get_name());
  out.command = out.row->name;
  out.help_text = app.help();
  return true;
}

std::string usage_line() {
  return "usage: focusctl [--port NAME | --sim [SIM OPTIONS] [--sim-device NAME --port OTHER]] [--json] "
         "[--trace] COMMAND [ARGS]   (focusctl "
         "--help lists all; focusctl COMMAND --help for one)";
}

}  // namespace focus::ctl
