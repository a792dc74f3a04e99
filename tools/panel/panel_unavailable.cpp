// The panel's entry point in a build made without it.
#include <cstdio>

#include "panel.h"
#include "status_codes.h"

namespace focus::ctl {

int run_panel(const Invocation&) {
  std::fprintf(stderr, "focusctl: panel: not in this build (%s)\n", FOCUS_PANEL_MISSING);
  return kExitFailure;
}

}  // namespace focus::ctl
