// Running one device subcommand: its arguments checked first, then the
// connection opened, the call made and reported, the connection closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "device_commands.h"
#include "device_line.h"
#include "exchange/stored_messages.h"
#include "invocation.h"
#include "monitor.h"
#include "reports.h"
#include "traffic_trace.h"

namespace focus::ctl {

struct PreparedCommand {
  enum class Kind { init, simple, single_focus, query, sys_info, monitor, demo };
  Kind kind = Kind::init;
  const SimpleCommand* simple = nullptr;
  Values values;
  std::optional<std::uint32_t> timeout_ms;  // single-focus --timeout
  MonitorOptions monitor;
  bool confirmed = false;  // demo --yes
};

// False, with `error` set, for an unknown command or bad arguments; nothing
// is opened before the arguments are known to be good.
bool prepare_command(const Invocation& invocation, PreparedCommand& out, std::string& error);

// Opens the port, runs the command and returns focusctl's exit status.
int run_prepared(const PreparedCommand& command, const Invocation& invocation, const DeviceLine& line,
                 const Reporter& reporter);

// Runs the command on an open connection and reports it; not init or demo,
// which open connections themselves.
int run_on_connection(const PreparedCommand& command, const Invocation& invocation, DeviceConnection* dev,
                      TrafficTrace& trace, const Reporter& reporter);

// Which of the library's kinds of call `call` is, for its rule on which
// failures store a message: after the others the connection's message
// would be an older call's.
exchange::CallFamily call_family(const TimedOutCall& call);

}  // namespace focus::ctl
