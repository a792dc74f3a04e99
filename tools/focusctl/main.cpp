// focusctl: every operation of the focus library from the command line,
// against a device on a serial port or the simulator in this process.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "console_text.h"
#include "device_line.h"
#include "device_session.h"
#include "invocation.h"
#include "offline.h"
#include "panel.h"
#include "port_list.h"
#include "port_probe.h"
#include "reports.h"
#include "status_codes.h"
#include "usage_error.h"

namespace {

using namespace focus::ctl;

// --json anywhere on the line: a line that does not parse still gets its
// refusal as JSON.
bool asks_for_json(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--json") return true;
  }
  return false;
}

int run(const std::vector<std::string>& args) {
  Invocation invocation;
  std::string error;
  if (!parse_invocation(args, invocation, error)) return usage_error(error, asks_for_json(args));
  if (invocation.help || invocation.command == "help") {
    print_text(stdout, "%s", invocation.help_text.c_str());
    return kExitOk;
  }
  if (invocation.command == "encode") return run_encode(invocation.args, invocation.json);
  if (invocation.command == "decode") return run_decode(invocation.args, invocation.json);
  if (invocation.command == "ports") return run_ports_command(invocation.args, invocation.json);
  if (invocation.command == "panel") return run_panel(invocation);

  PreparedCommand command;
  if (!prepare_command(invocation, command, error)) return usage_error(error, invocation.json);
  int exit_code = kExitOk;
  const std::unique_ptr<DeviceLine> line = DeviceLine::reach(invocation, error, exit_code);
  if (!line) return usage_error(error, invocation.json, exit_code, exit_code == kExitUsage);
  const Reporter reporter(invocation.json, line->simulated(), line->shown_name());
  return run_prepared(command, invocation, *line, reporter);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The library's messages are UTF-8.
  SetConsoleOutputCP(CP_UTF8);
#endif
  try {
    return run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& failure) {
    print_text(stderr, "focusctl: %s\n", failure.what());
  } catch (...) {
    print_text(stderr, "focusctl: unexpected failure\n");
  }
  return kExitFailure;
}
