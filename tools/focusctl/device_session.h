// Running the device commands: the connection opened as the command line
// says, the call made and reported, the connection closed.
#pragma once

#include <cstdint>
#include <string>

#include "command_rows.h"
#include "device_commands.h"
#include "exchange/stored_messages.h"
#include "invocation.h"
#include "reports.h"
#include "traffic_trace.h"

namespace focus::ctl {

// The calls of the device commands the panel runs too.
ConnectionCall simple_call(const SimpleCommand& simple);
ConnectionCall single_focus_call();
ConnectionCall query_call();
ConnectionCall sys_info_call();

// Reaches the device, opens it, runs `call` (when given) and closes it;
// with `report_open` the open is reported as a call of its own. Returns
// focusctl's exit status.
int run_on_device(const Invocation& invocation, const ConnectionCall& call, bool report_open = false);

int run_monitor_command(const Invocation& invocation);
// A file the run would write refused (`error` says which and why), before
// anything was sent: the refusal reported, focusctl's exit status for it.
int refuse_files(const std::string& command, const std::string& error, const Reporter& reporter);
// The tour opens its connections itself.
int run_demo_command(const Invocation& invocation);

// Which of the library's kinds of call `call` is, for its rule on which
// failures store a message: after the others the connection's message
// would be an older call's.
exchange::CallFamily call_family(const TimedOutCall& call);

}  // namespace focus::ctl
