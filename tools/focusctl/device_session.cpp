/*
 * Runs a focusctl subcommand against the device. with_line checks the output files and reaches the
 * port or the simulator. run_on_device then opens the connection, starts any capture, opens the
 * files, sets the wait and matching modes and attaches the traffic trace; it hands a DeviceSession
 * to a ConnectionCall and undoes these steps in reverse afterwards. Each ConnectionCall maker
 * wraps library calls in timed_call, which times a call with its waiting notice up and gathers the
 * failure record, the line counts and the message; reported prints the report and maps its status
 * to an exit code. The demo also goes through with_line but opens the port itself.
 */
#include "device_session.h"

#include <chrono>

#include "console_text.h"
#include "demo.h"
#include "device_line.h"
#include "exchange/wait_policy.h"
#include "interrupt_cancel.h"
#include "line_capture.h"
#include "link_on_signal.h"
#include "monitor.h"
#include "port_diagnosis.h"
#include "run_files.h"
#include "status_codes.h"
#include "traffic_trace.h"
#include "usage_error.h"
#include "wait_notice.h"

namespace focus::ctl {

namespace {

std::uint64_t ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

// The device's error code and the request's command code, as the library
// recorded them for the call just made.
void note_failure_record(DeviceConnection* dev, CallReport& report) {
  FocusFailure failure{};
  // The report keeps its earlier record when the library has none to give.
  if (focus_last_failure(dev, &failure) == FOCUS_OK) report.failure = failure;
}

// Makes one library call with the waiting notice up, and reports it.
template <class Call>
CallReport timed_call(DeviceConnection* dev, TrafficTrace& trace, const std::string& command,
                      std::string call, TimedOutCall waited_for, Call&& make_call) {
  // Started before the call so that call_counts, read on a timeout, are counted from here.
  trace.begin_call();
  CallReport report;
  report.waited_for = waited_for;
  report.command = command;
  report.call = std::move(call);
  const auto start = std::chrono::steady_clock::now();
  {
    // The cancelling guard and the notice last only for the call itself, and both end before the
    // failure record is read.
    CancelOnInterrupt cancel_on_ctrl_c(dev);
    WaitNotice notice(stderr_is_terminal(), report.call);
    report.status = make_call(report);
  }
  report.elapsed_ms = ms_since(start);
  note_failure_record(dev, report);
  // Only a timed-out call gets the line counts.
  if (report.status == FOCUS_ERR_TIMEOUT) report.line = trace.call_counts();
  // The message is read only when the call's family stores one for this status; call_family
  // decides the family from waited_for.
  if (report.status != FOCUS_OK && exchange::stores_message(call_family(report.waited_for), report.status)) {
    report.error = focus_get_error(dev);
  }
  return report;
}

// Shows the call's report; focusctl's exit status for it.
int reported(const CallReport& report, const Reporter& reporter) {
  reporter.call(report);
  return exit_code_for(report.status);
}

// Reaches the device the invocation names and runs `use` with it; refuses
// when there is none to reach, or when a file it would write cannot be
// written (checked before anything starts; `use` opens them).
template <class Use>
int with_line(const Invocation& invocation, Use&& use) {
  std::string error;
  RunFiles files;
  // The files are checked before the line is reached, so a bad path is refused before any
  // simulator starts or port is touched. The reporter is built from the invocation because no line
  // exists yet.
  if (!files.check(invocation, error)) {
    return refuse_files(invocation.command, error,
                        Reporter(invocation.json, invocation.sim_requested, invocation.port));
  }
  int exit_code = kExitOk;
  const std::unique_ptr<DeviceLine> line = DeviceLine::reach(invocation, error, exit_code, &files);
  // The last argument is true only for the usage status, which reach sets when neither --port nor
  // --sim was given.
  if (!line) return usage_error(error, invocation.json, exit_code, exit_code == kExitUsage);
  // Gets an empty name when no simulator runs.
  const LinkRemovedOnSignal link_guard(line->simulated() ? invocation.sim.link : "");
  const Reporter reporter(invocation.json, line->simulated(), line->shown_name());
  return use(*line, reporter, files);
}

}  // namespace

int refuse_files(const std::string& command, const std::string& error, const Reporter& reporter) {
  // In JSON the refusal goes to stdout as a line of its own and is flushed before the stderr
  // message.
  if (reporter.json()) {
    print_text(stdout, "%s\n", json_line(reporter.refusal(command, error)).c_str());
    std::fflush(stdout);
  }
  print_text(stderr, "focusctl: %s; nothing was sent\n", error.c_str());
  return kExitFailure;
}

ConnectionCall simple_call(const SimpleCommand& simple) {
  // Holds `simple` by reference; entries of simple_commands() live for the whole program, so the
  // reference stays valid.
  return [&simple](const CommandArgs& args, const DeviceSession& session) {
    DeviceConnection* dev = session.dev;
    CallReport report =
        timed_call(dev, session.trace, session.command, call_text(simple.export_name, args.values), {},
                   [&](CallReport&) { return simple.call(dev, args.values); });
    // A command whose result follows its acknowledgement gets a second call to collect it, with
    // the trace's count started afresh for that call.
    if (report.status == FOCUS_OK && simple.collects_result) {
      QueryResult result{};
      session.trace.begin_call();
      if (focus_query_result(dev, &result) == FOCUS_OK) {
        report.result = result;
      } else {
        // A missing result turns the whole report into a timeout: the collecting call is named in
        // the call text, and the line counts and failure record are taken again for it.
        report.status = FOCUS_ERR_TIMEOUT;
        report.call += " + focus_query_result";
        report.line = session.trace.call_counts();
        note_failure_record(dev, report);
      }
    }
    return reported(report, session.reporter);
  };
}

ConnectionCall single_focus_call() {
  return [](const CommandArgs& args, const DeviceSession& session) {
    // The completion's record, and with it the focus value, comes back
    // whenever a completion decided the call, failed runs included.
    const std::uint32_t limit = args.timeout_ms.value_or(exchange::kDefaultSingleFocusLimitMs);
    return reported(
        timed_call(session.dev, session.trace, session.command,
                   call_text("focus_single_focus_result", {limit}), {TimedOutCall::Kind::single_focus, limit},
                   [&](CallReport& r) {
                     QueryResult result{};
                     const std::int32_t status = focus_single_focus_result(session.dev, limit, &result);
                     // A nonzero kind marks a record sent by a completion, and it is kept even
                     // when the status is a failure.
                     if (result.kind != 0) r.result = result;
                     return status;
                   }),
        session.reporter);
  };
}

ConnectionCall query_call() {
  return [](const CommandArgs&, const DeviceSession& session) {
    return reported(timed_call(session.dev, session.trace, session.command, "focus_query_result()",
                               {TimedOutCall::Kind::query},
                               [&](CallReport& r) {
                                 QueryResult result{};
                                 const std::int32_t status = focus_query_result(session.dev, &result);
                                 if (status == FOCUS_OK) r.result = result;
                                 return status;
                               }),
                    session.reporter);
  };
}

ConnectionCall sys_info_call() {
  return [](const CommandArgs&, const DeviceSession& session) {
    return reported(timed_call(session.dev, session.trace, session.command, "focus_read_sys_info()", {},
                               [&](CallReport& r) {
                                 SysInfo info{};
                                 const std::int32_t status = focus_read_sys_info(session.dev, &info);
                                 if (status == FOCUS_OK) r.info = info;
                                 return status;
                               }),
                    session.reporter);
  };
}

exchange::CallFamily call_family(const TimedOutCall& call) {
  switch (call.kind) {
    case TimedOutCall::Kind::single_focus: return exchange::CallFamily::single_focus;
    case TimedOutCall::Kind::query: return exchange::CallFamily::collecting;
    // A reply call falls through to the sending family.
    case TimedOutCall::Kind::reply: break;
  }
  return exchange::CallFamily::sending;
}

int run_on_device(const Invocation& invocation, const ConnectionCall& call, bool report_open) {
  return with_line(invocation, [&](const DeviceLine& line, const Reporter& reporter, RunFiles& files) -> int {
    const auto start = std::chrono::steady_clock::now();
    DeviceConnection* dev = focus_init(line.open_name());
    // A failed open ends here, with the system error read at once before any other call can change
    // it.
    if (dev == nullptr) {
      const int os_error = last_os_error();
      reporter.open_failure(invocation.command, line.shown_name(),
                            diagnose_open_failure(line.shown_name(), os_error));
      return kExitCannotOpen;
    }
    // The files only now: every check passed and the device is open. The
    // library makes the capture itself, first: a capture that cannot be
    // made leaves the other files as they were.
    std::string error;
    // The capture is made before the files are opened, so a capture that fails leaves the other
    // files untouched; the connection is closed before refusing.
    if (!invocation.capture.empty() &&
        !start_capture(dev, invocation.capture, invocation.capture_limit, error)) {
      focus_close(dev);
      return refuse_files(invocation.command, error, reporter);
    }
    if (!files.open(error)) {
      focus_close(dev);
      return refuse_files(invocation.command, error, reporter);
    }
    // Modes are set once every file is in place and before the first command is sent.
    if (invocation.prompt) focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT);
    if (invocation.match_command) focus_set_reply_match(dev, FOCUS_MATCH_COMMAND);
    TrafficTrace trace(invocation.trace, stderr);
    trace.attach(dev);
    // The open is reported as a call of its own, timed from before focus_init.
    if (report_open) {
      CallReport report;
      report.command = invocation.command;
      report.call = "focus_init(\"" + line.port() + "\")";
      report.elapsed_ms = ms_since(start);
      reporter.call(report);
    }
    int exit_code =
        call ? call(invocation.args, {invocation.command, dev, trace, reporter, &files}) : kExitOk;
    // The trace is detached before the capture stops and the connection closes.
    trace.detach(dev);
    bool at_limit = false;
    if (!invocation.capture.empty() &&
        !stop_capture(dev, invocation.capture, invocation.capture_limit, at_limit, error)) {
      print_text(stderr, "focusctl: %s\n", error.c_str());
      // A capture that stopped at its size limit is reported without changing the status; any
      // other stop failure makes an otherwise successful run fail.
      if (!at_limit && exit_code == kExitOk) exit_code = kExitFailure;
    }
    focus_close(dev);
    return exit_code;
  });
}

int run_monitor_command(const Invocation& invocation) {
  return run_on_device(invocation, [](const CommandArgs& args, const DeviceSession& session) {
    return run_monitor(session.dev, args.monitor, session.trace, session.reporter, session.files->csv(),
                       session.files->plot());
  });
}

int run_demo_command(const Invocation& invocation) {
  return with_line(invocation, [&](const DeviceLine& line, const Reporter& reporter, RunFiles& files) -> int {
    std::string error;
    // The files are opened here before the demo starts. The demo opens the port itself, so the
    // capture request is handed to it rather than started here.
    if (!files.open(error)) return refuse_files(invocation.command, error, reporter);
    return run_demo(line.port(), line.open_name(), line.shown_name(), invocation.prompt,
                    invocation.match_command, invocation.args.confirmed,
                    CaptureRequest{invocation.capture, invocation.capture_limit}, reporter);
  });
}

}  // namespace focus::ctl
