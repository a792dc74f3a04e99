// How focusctl refuses a command line it cannot run.
#pragma once

#include <string>

namespace focus::ctl {

// Prints "focusctl: MESSAGE" and the usage line on stderr and, under
// --json, one object on stdout as well ({"ok": false, "error": MESSAGE,
// "exit_code": 2, "usage": ...}), so that a script reading stdout sees why
// nothing ran. Returns `exit_code`.
int usage_error(const std::string& message, bool json, int exit_code = 2, bool show_usage = true);

}  // namespace focus::ctl
