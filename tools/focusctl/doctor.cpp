/*
 * Runs `focusctl doctor`. diagnose gathers every finding into one Diagnosis, exit_status turns it
 * into focusctl's exit status, and either print_json or print_text_report shows it. The adapter's
 * latency timer and the port's line settings are read before the library opens the port. The open
 * itself tells whether the port is free, and only with --yes does time_requests send anything,
 * once per wait mode, before the port is closed. Both printers work from the finished Diagnosis,
 * so they report the same facts.
 */
#include "doctor.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "adapter_latency.h"
#include "console_text.h"
#include "focus.h"
#include "json_output.h"
#include "line_settings.h"
#include "port_diagnosis.h"
#include "port_name.h"
#include "status_codes.h"

namespace focus::ctl {

namespace {

// One timed request: mode is the wait mode's name as printed, status the library's result, and ms
// the wall time of the call.
struct TimedRequest {
  const char* mode;
  std::int32_t status = FOCUS_OK;
  double ms = 0;
};

// free is set only after focus_init succeeds, and open_failure is filled only when it fails.
// requests stays empty unless the port opened and --yes was given.
struct Diagnosis {
  AdapterLatency adapter;
  std::optional<LineSettings> settings;
  int settings_error = 0;
  bool free = false;
  OpenFailure open_failure;
  std::vector<TimedRequest> requests;
};

std::string describe_settings(const LineSettings& s) {
  return std::to_string(s.baud) + " " + std::to_string(s.data_bits) + s.parity + s.stop_bits +
         ", flow control " + s.flow;
}

// The library keeps the flow control it finds; the device uses none, and a
// line waiting for CTS or XON holds the requests back.
std::string flow_control_advice(const LineSettings& s) {
#ifdef _WIN32
  const char* fix = "Device Manager, the port, Port Settings, Flow control: None";
#else
  const char* fix = "stty -F PORT -crtscts -ixon -ixoff";
#endif
  return "flow control " + s.flow + " stays when the library opens the port; the device uses none: " + fix;
}

// One system-information request in each wait mode, timed from the call to
// its return.
std::vector<TimedRequest> time_requests(DeviceConnection* dev) {
  // Index 0 runs paced and index 1 prompt, the order the loop's test relies on. The connection is
  // left in prompt mode, which does not matter because diagnose closes it next.
  std::vector<TimedRequest> requests = {{"paced"}, {"prompt"}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    focus_set_wait_mode(dev, i == 0 ? FOCUS_WAIT_PACED : FOCUS_WAIT_PROMPT);
    SysInfo info{};
    const auto start = std::chrono::steady_clock::now();
    requests[i].status = focus_read_sys_info(dev, &info);
    requests[i].ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  return requests;
}

Diagnosis diagnose(const DoctorOptions& options) {
  Diagnosis d;
  const std::string name = sim::library_port_name(options.port);
  d.adapter = read_adapter_latency(options.port, system_roots());
  // Before focus_init, which sets 115200 8N1.
  d.settings = read_line_settings(name, d.settings_error);
  DeviceConnection* dev = focus_init(name.c_str());
  if (dev == nullptr) {
    // The OS error is taken straight after the failed open, before another call can overwrite it.
    d.open_failure = diagnose_open_failure(options.port, last_os_error());
    return d;
  }
  d.free = true;
  if (options.yes) d.requests = time_requests(dev);
  focus_close(dev);
  return d;
}

// Not being free outranks everything else. Otherwise the first failed request decides: a paced
// success followed by a prompt failure gives the exit code for the prompt status. No requests at
// all means success.
int exit_status(const Diagnosis& d) {
  if (!d.free) return kExitCannotOpen;
  for (const TimedRequest& r : d.requests) {
    if (r.status != FOCUS_OK) return exit_code_for(r.status);
  }
  return kExitOk;
}

void print_json(const DoctorOptions& options, const Diagnosis& d, int status) {
  Json out = Json::object();
  out["command"] = "doctor";
  out["port"] = options.port;
  out["driver"] = d.adapter.driver;
  // An unknown timer becomes JSON null rather than 0, and its advice is then the empty string.
  out["latency_timer_ms"] =
      d.adapter.timer_ms ? Json(static_cast<std::int64_t>(*d.adapter.timer_ms)) : Json();
  out["latency_source"] = d.adapter.source;
  out["latency_advice"] = d.adapter.timer_ms ? latency_advice(*d.adapter.timer_ms, d.adapter.device) : "";
  if (d.settings) {
    Json settings = Json::object();
    settings["baud"] = static_cast<std::int64_t>(d.settings->baud);
    settings["data_bits"] = static_cast<std::int64_t>(d.settings->data_bits);
    settings["parity"] = std::string(1, d.settings->parity);
    settings["stop_bits"] = d.settings->stop_bits;
    settings["flow_control"] = d.settings->flow;
    // Advice is given only when flow control is something other than none, as in the text report.
    settings["advice"] = d.settings->flow != "none" ? flow_control_advice(*d.settings) : "";
    out["line_settings"] = settings;
  } else {
    out["line_settings"] = Json();
  }
  out["free"] = d.free;
  if (!d.free) {
    out["reason"] = d.open_failure.reason;
    out["hint"] = d.open_failure.hint;
  }
  // true only when --yes was given and the port opened, the one case in which bytes were written.
  out["sent"] = !d.requests.empty();
  Json requests = Json::array();
  for (const TimedRequest& r : d.requests) {
    Json item = Json::object();
    item["wait_mode"] = r.mode;
    item["status"] = r.status;
    item["status_name"] = focus_status_name(r.status);
    item["ms"] = r.ms;
    requests.push_back(item);
  }
  out["sys_info_requests"] = requests;
  out["ok"] = status == kExitOk;
  out["exit_code"] = status;
  print_text(stdout, "%s\n", json_line(out).c_str());
}

void print_text_report(const DoctorOptions& options, const Diagnosis& d) {
  const AdapterLatency& a = d.adapter;
  print_text(stdout, "port: %s\n", options.port.c_str());
  // Knowing neither driver nor timer means no adapter was matched. Knowing only one of them still
  // gets an adapter line.
  if (a.driver.empty() && !a.timer_ms) {
    print_text(stdout, "adapter: no USB-serial adapter with a latency timer found for this port\n");
  } else {
    print_text(stdout, "adapter: driver %s", a.driver.empty() ? "unknown" : a.driver.c_str());
    if (a.timer_ms) {
      print_text(stdout, ", latency timer %u ms (%s)\n", *a.timer_ms, a.source.c_str());
      const std::string advice = latency_advice(*a.timer_ms, a.device);
      if (!advice.empty()) print_text(stdout, "%s", advice.c_str());
    } else {
      print_text(stdout, ", no latency timer\n");
    }
  }
  if (d.settings) {
    print_text(stdout, "line settings: %s (as found; the library sets 115200 8N1 when it opens the port)\n",
               describe_settings(*d.settings).c_str());
    if (d.settings->flow != "none") print_text(stdout, "%s\n", flow_control_advice(*d.settings).c_str());
  }
  if (!d.free) {
    print_text(stdout, "free: no: %s; %s\n", d.open_failure.reason.c_str(), d.open_failure.hint.c_str());
    // A port that did not open was never written to, so there is nothing more to report.
    return;
  }
  print_text(stdout, "free: yes (opened and closed)\n");
  if (d.requests.empty()) {
    print_text(stdout,
               "nothing was written; add --yes to send the system-information request (5A 01 01 F5 01 AA A1) "
               "once in each wait mode and time it\n");
  }
  for (const TimedRequest& r : d.requests) {
    print_text(stdout, "sys-info, %s wait: %s in %.1f ms\n", r.mode, focus_status_name(r.status), r.ms);
  }
}

}  // namespace

int run_doctor(const DoctorOptions& options, bool json) {
  const Diagnosis d = diagnose(options);
  const int status = exit_status(d);
  if (json) {
    print_json(options, d, status);
  } else {
    print_text_report(options, d);
  }
  // Flushed so that the whole report is out before the status is returned.
  std::fflush(stdout);
  return status;
}

}  // namespace focus::ctl
