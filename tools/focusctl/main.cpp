// focusctl: every operation of the focus library from the command line,
// against a device on a serial port or the simulator in this process.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "command_rows.h"
#include "console_text.h"
#include "invocation.h"
#include "panel.h"
#include "status_codes.h"
#include "system_names.h"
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
  set_panel_entry(run_panel);
  Invocation invocation;
  std::string error;
  if (!parse_invocation(args, invocation, error)) {
    return usage_error(error, invocation.refused_arguments ? invocation.json : asks_for_json(args));
  }
  return invocation.row->run(invocation);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // The library's messages are UTF-8.
  SetConsoleOutputCP(CP_UTF8);
#endif
  try {
    return run(utf8_arguments(argc, argv));
  } catch (const std::exception& failure) {
    print_text(stderr, "focusctl: %s\n", failure.what());
  } catch (...) {
    print_text(stderr, "focusctl: unexpected failure\n");
  }
  return kExitFailure;
}
