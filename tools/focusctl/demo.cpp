/*
 * Runs a fixed tour of library calls on one connection and prints each call as a table row or a
 * JSON line. tour builds the Step list before anything is sent, and the same list serves both the
 * refusal listing and the run. Each Step pairs the call's printed text with a function that makes
 * the call and turns its status into a StepOutcome. All steps share one DeviceConnection pointer,
 * which the first step sets by opening the port and the last clears by closing it. run_demo runs
 * the steps in order and times each, starts a line capture right after the open, stops it before
 * the close, and ends with a summary.
 */
#include "demo.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include "console_text.h"
#include "device_session.h"
#include "port_diagnosis.h"
#include "status_codes.h"
#include "wait_notice.h"

namespace focus::ctl {

namespace {

// What one step produced: the status that decides the row's status and the exit code, and the text
// for the result column, which stays empty when a failed call has nothing to show.
struct StepOutcome {
  std::int32_t status = FOCUS_OK;
  std::string result;
  int os_error = 0;  // why focus_init failed, read before anything else can change it
};

// run takes the pointer by reference because the open step sets it and the close step clears it;
// every other step only reads it.
struct Step {
  std::string call;
  std::function<StepOutcome(DeviceConnection*&)> run;
};

// For commands whose only outcome is the acknowledgement: the status passes through, and
// "acknowledged" is shown only on success.
StepOutcome acknowledged(std::int32_t status) {
  return {status, status == FOCUS_OK ? "acknowledged" : "", 0};
}

// Fetches the result the device sends behind a command's acknowledgement; describe_result formats
// it only when the query succeeded.
StepOutcome collect(DeviceConnection* dev) {
  QueryResult result{};
  const std::int32_t status = focus_query_result(dev, &result);
  return {status, status == FOCUS_OK ? describe_result(result) : "", 0};
}

// The host's clock as four words: year, month x 100 + day, hour x 100 +
// minute, second. What the words mean is the device's business; these read
// well in the system information.
SyncTime clock_words() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  // Each value fits in 16 bits. At 23:59:07 the third word is 23 x 100 + 59 = 2359 and the fourth
  // is 7. The month-and-day word is at most 12 x 100 + 31 = 1231.
  return SyncTime{static_cast<std::uint16_t>(parts.tm_year + 1900),
                  static_cast<std::uint16_t>((parts.tm_mon + 1) * 100 + parts.tm_mday),
                  static_cast<std::uint16_t>(parts.tm_hour * 100 + parts.tm_min),
                  static_cast<std::uint16_t>(parts.tm_sec)};
}

// One command in each wait mode, timed side by side; the demo's own mode is
// set back afterwards.
StepOutcome compare_wait_modes(DeviceConnection* dev, bool prompt) {
  using Clock = std::chrono::steady_clock;
  // Sets the mode first and then times only focus_calib_save, so the two figures differ by each
  // mode's waiting and not by the mode change.
  const auto timed = [dev](std::uint32_t mode, double& ms) {
    focus_set_wait_mode(dev, mode);
    const auto start = Clock::now();
    const std::int32_t status = focus_calib_save(dev);
    ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return status;
  };
  double paced_ms = 0;
  double prompt_ms = 0;
  // The paced run goes first. Its status is kept when it failed, and the prompt run's status is
  // used only when the paced one succeeded, so the first failure is the one shown.
  std::int32_t status = timed(FOCUS_WAIT_PACED, paced_ms);
  const std::int32_t prompt_status = timed(FOCUS_WAIT_PROMPT, prompt_ms);
  if (status == FOCUS_OK) status = prompt_status;
  // Restores the mode chosen at the open, whatever the two runs returned; otherwise every later
  // step would run in prompt mode.
  focus_set_wait_mode(dev, prompt ? FOCUS_WAIT_PROMPT : FOCUS_WAIT_PACED);
  char text[96];
  std::snprintf(text, sizeof text, "focus_calib_save(): paced %.1f ms | prompt %.1f ms", paced_ms, prompt_ms);
  return {status, text, 0};
}

// One command with command matching; the demo's own setting is set back
// afterwards.
StepOutcome match_command_once(DeviceConnection* dev, bool match_command) {
  // Matching is forced on for this one save even when the demo runs without it, then set back so
  // that later steps see the setting chosen at the open.
  focus_set_reply_match(dev, FOCUS_MATCH_COMMAND);
  const std::int32_t status = focus_calib_save(dev);
  focus_set_reply_match(dev, match_command ? FOCUS_MATCH_COMMAND : FOCUS_MATCH_ANY);
  return {status, status == FOCUS_OK ? "focus_calib_save() acknowledged with its own command byte" : "", 0};
}

// The clock is read once here, so the sync step's printed text and the record it sends carry the
// same four words, even though the run reaches that step later.
std::vector<Step> tour(const std::string& port, const std::string& open_name, bool prompt,
                       bool match_command) {
  const SyncTime time = clock_words();
  const auto simple = [](std::string call, std::int32_t (*function)(DeviceConnection*)) {
    return Step{std::move(call), [function](DeviceConnection*& dev) { return acknowledged(function(dev)); }};
  };
  return {
      {"focus_init(\"" + port + "\")",
       [open_name, prompt, match_command](DeviceConnection*& dev) {
         // Sets the shared pointer that every later step uses; run_demo checks it after this step
         // to tell whether the port opened.
         dev = focus_init(open_name.c_str());
         // last_os_error is read straight after the failed open, before any other call can replace
         // it; run_demo passes it to diagnose_open_failure.
         if (dev == nullptr) return StepOutcome{FOCUS_ERR_NOT_OPEN, "", last_os_error()};
         // Wait mode and reply matching are set before any command is sent, so every later step
         // runs under them.
         if (prompt) focus_set_wait_mode(dev, FOCUS_WAIT_PROMPT);
         if (match_command) focus_set_reply_match(dev, FOCUS_MATCH_COMMAND);
         return StepOutcome{FOCUS_OK, std::string("connection open") + (prompt ? ", prompt wait mode" : "") +
                                          (match_command ? ", command matching" : "")};
       }},
      {"focus_get_error()",
       [](DeviceConnection*& dev) {
         // Runs before any step has failed, so it shows what the library reports with no message
         // stored.
         return StepOutcome{FOCUS_OK, std::string("\"") + focus_get_error(dev) + "\" (no message yet)"};
       }},
      {"focus_cancel()",
       [](DeviceConnection*& dev) {
         // From this thread no call is in progress: nothing to end, and the
         // next call is unaffected (another thread's cancel ends a waiting call).
         return StepOutcome{focus_cancel(dev), "no call in progress: nothing cancelled"};
       }},
      {"focus_laser_on(80)", [](DeviceConnection*& dev) { return acknowledged(focus_laser_on(dev, 80)); }},
      {"focus_laser_power(120)",
       [](DeviceConnection*& dev) { return acknowledged(focus_laser_power(dev, 120)); }},
      {"focus_lift_control(40)",
       [](DeviceConnection*& dev) { return acknowledged(focus_lift_control(dev, 40)); }},
      {"focus_sync_time_set(" + std::to_string(time.word1) + ", " + std::to_string(time.word2) + ", " +
           std::to_string(time.word3) + ", " + std::to_string(time.word4) + ")",
       [time](DeviceConnection*& dev) { return acknowledged(focus_sync_time_set(dev, &time)); }},
      simple("focus_sync_time_get()", focus_sync_time_get),
      simple("focus_calib_mode()", focus_calib_mode),
      {"focus_calib_move(10, 500)",
       [](DeviceConnection*& dev) { return acknowledged(focus_calib_move(dev, 10, 500)); }},
      simple("focus_calib_save()", focus_calib_save),
      {"focus_single_focus()",
       [](DeviceConnection*& dev) {
         const std::int32_t status = focus_single_focus(dev);
         // On failure the result column shows the library's message instead of staying empty.
         return StepOutcome{status, status == FOCUS_OK ? "focus completed" : focus_get_error(dev)};
       }},
      {"focus_single_focus_timeout(2000)",
       [](DeviceConnection*& dev) {
         const std::int32_t status = focus_single_focus_timeout(dev, 2000);
         return StepOutcome{status, status == FOCUS_OK ? "focus completed" : focus_get_error(dev)};
       }},
      {"focus_single_focus_result(2000)",
       [](DeviceConnection*& dev) {
         QueryResult result{};
         const std::int32_t status = focus_single_focus_result(dev, 2000, &result);
         // The focus value is shown only on success; a failed run shows the library's message.
         if (status == FOCUS_OK) return StepOutcome{status, "focus value " + std::to_string(result.value)};
         return StepOutcome{status, focus_get_error(dev)};
       }},
      {"focus_last_failure()",
       [](DeviceConnection*& dev) {
         FocusFailure failure{};
         // FocusFailure starts zeroed, so any field the call leaves alone prints as 0.
         const std::int32_t status = focus_last_failure(dev, &failure);
         return StepOutcome{status, std::string(focus_status_name(failure.status)) + ", device code " +
                                        std::to_string(failure.device_code) + ", command " +
                                        std::to_string(failure.command)};
       }},
      {"focus_line_error()",
       [](DeviceConnection*& dev) {
         const std::int32_t code = focus_line_error(dev);
         // A nonzero system code means the line is gone; the row then carries FOCUS_ERR_NOT_OPEN
         // so that it counts as a failed step.
         return StepOutcome{
             code == 0 ? FOCUS_OK : FOCUS_ERR_NOT_OPEN,
             code == 0 ? "0: the line is fine" : "the line is gone, system code " + std::to_string(code)};
       }},
      simple("focus_single_range()", focus_single_range),
      {"focus_query_result()", [](DeviceConnection*& dev) { return collect(dev); }},
      simple("focus_continuous_focus()", focus_continuous_focus),
      {"focus_query_result()", [](DeviceConnection*& dev) { return collect(dev); }},
      simple("focus_continuous_range()", focus_continuous_range),
      {"focus_query_result()", [](DeviceConnection*& dev) { return collect(dev); }},
      simple("focus_ext_trigger_set()", focus_ext_trigger_set),
      simple("focus_ext_trigger_fire()", focus_ext_trigger_fire),
      {"focus_query_result()", [](DeviceConnection*& dev) { return collect(dev); }},
      {"focus_fixed_cycle(300, 500)",
       [](DeviceConnection*& dev) { return acknowledged(focus_fixed_cycle(dev, 300, 500)); }},
      {"focus_read_sys_info()",
       [](DeviceConnection*& dev) {
         SysInfo info{};
         const std::int32_t status = focus_read_sys_info(dev, &info);
         // The system information is described only on success; a failed read leaves the result
         // column empty.
         return StepOutcome{status, status == FOCUS_OK ? describe_info(info) : ""};
       }},
      {"focus_set_wait_mode(paced, prompt)",
       [prompt](DeviceConnection*& dev) { return compare_wait_modes(dev, prompt); }},
      {"focus_set_reply_match(command)",
       [match_command](DeviceConnection*& dev) { return match_command_once(dev, match_command); }},
      simple("focus_auto_descend()", focus_auto_descend),
      simple("focus_laser_off()", focus_laser_off),
      simple("focus_power_off()", focus_power_off),
      {"focus_close()",
       [](DeviceConnection*& dev) {
         focus_close(dev);
         // Cleared after closing so that run_demo, which closes a non-null pointer after the loop,
         // does not close it a second time.
         dev = nullptr;
         return StepOutcome{FOCUS_OK, "connection closed"};
       }},
  };
}

// The tour changes a real device's state and ends by powering it off: say
// what it would send, and go no further.
int refuse_unconfirmed(const std::vector<Step>& steps, const std::string& shown_name,
                       const Reporter& reporter) {
  const std::string why = "demo on " + shown_name +
                          " drives a real device: it moves the lift, runs a fixed cycle, saves a calibration "
                          "and powers the device off. Give demo --yes to run it";
  // In JSON the refusal object carries the whole call list under "calls"; in text the list is
  // numbered from 1, as the run's rows are.
  if (reporter.json()) {
    Json json = reporter.refusal("demo", why);
    Json calls = Json::array();
    for (const Step& step : steps) calls.push_back(step.call);
    json["calls"] = calls;
    print_text(stdout, "%s\n", json_line(json).c_str());
  } else {
    print_text(stdout, "demo would make these calls on %s, in order:\n", shown_name.c_str());
    for (std::size_t i = 0; i < steps.size(); ++i)
      print_text(stdout, "%3zu  %s\n", i + 1, steps[i].call.c_str());
  }
  // stdout is flushed before the stderr message so the list appears first when both go to one
  // terminal.
  std::fflush(stdout);
  print_text(stderr, "focusctl: %s; nothing was sent\n", why.c_str());
  return kExitUsage;
}

}  // namespace

// A failing step is counted and reported, and the tour goes on, except after a failed open, which
// ends it at once.
int run_demo(const std::string& port, const std::string& open_name, const std::string& shown_name,
             bool prompt, bool match_command, bool confirmed, const CaptureRequest& capture,
             const Reporter& reporter) {
  using Clock = std::chrono::steady_clock;
  const std::vector<Step> steps = tour(port, open_name, prompt, match_command);
  // A simulated run needs no confirmation because no real device is driven.
  if (!reporter.simulated() && !confirmed) return refuse_unconfirmed(steps, shown_name, reporter);
  if (!reporter.json()) {
    print_text(stdout, "focus tour on %s%s: every library function, in turn\n\n", shown_name.c_str(),
               reporter.origin());
    print_text(stdout, "%3s  %-42s %-18s %8s  %s\n", "#", "operation", "status", "time", "result");
    std::fflush(stdout);
  }
  DeviceConnection* dev = nullptr;
  int exit_code = kExitOk;
  // Counts every failed step, while exit_code keeps only the first failure's status.
  int failed = 0;
  // The capture ends before the connection closes, which the last step
  // does; a capture cut short is said once the run is over.
  bool capturing = false;
  std::string capture_message;
  bool capture_failed = false;
  // Stops the capture at most once: capturing is cleared first, so a second call does nothing. A
  // stop that fails only because the file reached its limit keeps its message but does not count
  // as a failure.
  const auto end_capture = [&] {
    if (!capturing) return;
    capturing = false;
    bool at_limit = false;
    if (!stop_capture(dev, capture.path, capture.limit, at_limit, capture_message))
      capture_failed = !at_limit;
  };
  const auto tour_start = Clock::now();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const auto start = Clock::now();
    // The capture stops before the close step runs, while dev still points at the open connection.
    // Because start was taken first, the stop's time is counted in the last row.
    if (i + 1 == steps.size()) end_capture();
    StepOutcome outcome;
    {
      // The braces end the notice's lifetime as soon as the call returns, before the row is
      // printed.
      WaitNotice notice(stderr_is_terminal(), step.call);
      outcome = step.run(dev);
    }
    // The capture starts only once the open has succeeded, so it covers the line from the open on.
    // If its file cannot be made, the new connection is closed and the tour ends before any
    // command is sent.
    if (i == 0 && dev != nullptr && !capture.path.empty()) {
      std::string error;
      if (!start_capture(dev, capture.path, capture.limit, error)) {
        focus_close(dev);
        return refuse_files("demo", error, reporter);
      }
      capturing = true;
    }
    const auto elapsed_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // Only the first step can leave the port unopened; every later step counts as opened,
    // including the close that clears dev.
    const bool opened = i != 0 || dev != nullptr;
    if (outcome.status != FOCUS_OK) {
      ++failed;
      // Keeps the first failure only: a failed open gives kExitCannotOpen, and any other failure
      // gives whatever exit_code_for maps its status to.
      if (exit_code == kExitOk) exit_code = opened ? exit_code_for(outcome.status) : kExitCannotOpen;
    }
    const std::string status = opened ? std::string(focus_status_name(outcome.status)) : "FAILED";
    if (reporter.json()) {
      Json json = reporter.object();
      json["command"] = "demo";
      json["step"] = static_cast<std::int64_t>(i + 1);
      json["call"] = step.call;
      json["status"] = outcome.status;
      json["status_name"] = status;
      json["ok"] = outcome.status == FOCUS_OK;
      json["elapsed_ms"] = elapsed_ms;
      json["result"] = outcome.result;
      print_text(stdout, "%s\n", json_line(json).c_str());
    } else {
      print_text(stdout, "%3zu  %-42s %-18s %5lld ms  %s\n", i + 1, step.call.c_str(), status.c_str(),
                 static_cast<long long>(elapsed_ms), outcome.result.c_str());
    }
    std::fflush(stdout);
    // The failed open's row is printed first, followed by a diagnosis built from the error saved
    // at the open.
    if (!opened) {
      reporter.open_failure("demo", shown_name, diagnose_open_failure(shown_name, outcome.os_error));
      return kExitCannotOpen;
    }
  }
  // Does nothing when the capture already stopped before the last step.
  end_capture();
  if (dev != nullptr) focus_close(dev);
  if (!capture_message.empty()) print_text(stderr, "focusctl: %s\n", capture_message.c_str());
  // A failed capture changes the exit code only when every step succeeded.
  if (capture_failed && exit_code == kExitOk) exit_code = kExitFailure;
  const double seconds = std::chrono::duration<double>(Clock::now() - tour_start).count();
  if (reporter.json()) {
    Json json = reporter.object();
    json["command"] = "demo";
    json["summary"] = true;
    json["steps"] = static_cast<std::int64_t>(steps.size());
    json["failed"] = failed;
    json["seconds"] = seconds;
    json["ok"] = failed == 0;
    print_text(stdout, "%s\n", json_line(json).c_str());
  } else if (failed == 0) {
    print_text(stdout,
               "\nAll %zu steps succeeded in %.1f s%s: every library function, some more than once.\n",
               steps.size(), seconds, reporter.origin());
  } else {
    print_text(stdout, "\n%d of %zu steps failed (%.1f s)%s.\n", failed, steps.size(), seconds,
               reporter.origin());
  }
  std::fflush(stdout);
  return exit_code;
}

}  // namespace focus::ctl
