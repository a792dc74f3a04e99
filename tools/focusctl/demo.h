// `focusctl demo`: a guided tour of every library function against the
// device, printed as a table of operation, status, time taken and result.
#pragma once

#include <string>

#include "line_capture.h"
#include "reports.h"

namespace focus::ctl {

// Opens `port` itself (focus_init is one of the steps, given `open_name`,
// the same name as the library takes it), in the prompt wait
// mode when `prompt` is set and with command matching when `match_command`
// is, and ends by powering the device off and closing; `shown_name` names
// the port in messages.
// On a real device it runs only when `confirmed`; otherwise it lists the
// calls it would make and returns the usage status. With a `capture` file
// the line is captured from the open to the close; a file that cannot be
// made ends the tour at the open, before anything is sent.
// Returns focusctl's exit status: 0 when every step succeeded, else the
// status of the first failure.
int run_demo(const std::string& port, const std::string& open_name, const std::string& shown_name,
             bool prompt, bool match_command, bool confirmed, const CaptureRequest& capture,
             const Reporter& reporter);

}  // namespace focus::ctl
