/*
 * Reports a command line focusctl refuses: always on stderr, under --json also as one object on
 * stdout, and returns the exit code the caller passes on.
 */
#include "usage_error.h"

#include <cstdio>

#include "invocation.h"
#include "json_output.h"

namespace focus::ctl {

int usage_error(const std::string& message, bool json, int exit_code, bool show_usage) {
  if (json) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = message;
    out["exit_code"] = exit_code;
    if (show_usage) out["usage"] = usage_line();
    // The object carries the exit code, so a script learns it from stdout as well.
    std::printf("%s\n", json_line(out).c_str());
    std::fflush(stdout);
  }
  std::fprintf(stderr, "focusctl: %s\n", message.c_str());
  if (show_usage) std::fprintf(stderr, "%s\n", usage_line().c_str());
  return exit_code;
}

}  // namespace focus::ctl
