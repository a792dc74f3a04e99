/*
 * Implements `ports --probe`. It picks the ports and refuses to write unless --yes is given, then
 * probes each port in turn and reports. A probe opens the port with focus_init, asks
 * focus_read_sys_info and closes the port, recording a ProbeOutcome. A port that will not open is
 * explained through diagnose_open_failure and counted as skipped, never as silent. report_probe
 * prints the outcomes as JSON or text and picks the exit status. Without --probe the plain listing
 * runs instead.
 */
#include "port_probe.h"

#include <cstdio>
#include <optional>

#include "console_text.h"
#include "focus.h"
#include "json_output.h"
#include "port_diagnosis.h"
#include "port_list.h"
#include "reports.h"
#include "status_codes.h"

namespace focus::ctl {

namespace {

struct ProbeOutcome {
  std::string port;
  // Defaults to silent, so an opened port whose request fails stays silent with its status.
  enum class State { answered, silent, not_opened } state = State::silent;
  // Meaningful only once the port opened; reason and hint are only meaningful when it did not.
  std::int32_t status = FOCUS_OK;
  std::string reason;  // not opened: the system's reason
  std::string hint;    // and the likely cause
  std::optional<SysInfo> info;
};

const char* state_name(ProbeOutcome::State state) {
  switch (state) {
    case ProbeOutcome::State::answered: return "answered";
    case ProbeOutcome::State::silent: return "no answer";
    case ProbeOutcome::State::not_opened: return "not opened";
  }
  // Reached only by a value outside the three states.
  return "";
}

// One port: opened exclusively (a port some program holds is refused and
// nothing is written to it), the system-information request, closed.
ProbeOutcome probe_port(const std::string& port) {
  ProbeOutcome outcome;
  outcome.port = port;
  DeviceConnection* dev = focus_init(port.c_str());
  if (dev == nullptr) {
    outcome.state = ProbeOutcome::State::not_opened;
    // The error is read straight after focus_init fails, before any other call can replace it.
    const OpenFailure failure = diagnose_open_failure(port, last_os_error());
    outcome.reason = failure.reason;
    outcome.hint = failure.hint;
    return outcome;
  }
  SysInfo info{};
  // The information is kept only on FOCUS_OK. Otherwise the status alone goes into the report.
  outcome.status = focus_read_sys_info(dev, &info);
  if (outcome.status == FOCUS_OK) {
    outcome.state = ProbeOutcome::State::answered;
    outcome.info = info;
  }
  // Closed whether or not the port answered, before the next port is opened.
  focus_close(dev);
  return outcome;
}

std::vector<std::string> ports_to_probe(const PortsOptions& options) {
  // Named ports replace the listing entirely. Otherwise every listed name is probed, by-id links
  // and ttys alike.
  if (!options.ports.empty()) return options.ports;
  std::vector<std::string> names;
  for (const SerialPortInfo& port : list_serial_ports()) names.push_back(port.name);
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // {"COM3", "COM4"} gives "COM3, COM4"; an empty list gives "none".
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text.empty() ? "none" : text;
}

int report_probe(const std::vector<ProbeOutcome>& outcomes, bool json) {
  std::size_t answered = 0, skipped = 0;
  for (const ProbeOutcome& o : outcomes) {
    answered += o.state == ProbeOutcome::State::answered ? 1 : 0;
    skipped += o.state == ProbeOutcome::State::not_opened ? 1 : 0;
  }
  // probed counts ports that opened, whether they answered or stayed silent.
  const std::size_t probed = outcomes.size() - skipped;
  if (json) {
    Json list = Json::array();
    for (const ProbeOutcome& o : outcomes) {
      Json item = Json::object();
      item["port"] = o.port;
      item["state"] = state_name(o.state);
      item["answered"] = o.state == ProbeOutcome::State::answered;
      if (o.state == ProbeOutcome::State::not_opened) {
        item["reason"] = o.reason;
        item["hint"] = o.hint;
      } else {
        item["status"] = o.status;
        item["status_name"] = focus_status_name(o.status);
      }
      if (o.info) item["info"] = info_json(*o.info);
      list.push_back(item);
    }
    Json out = Json::object();
    out["command"] = "ports";
    out["probe"] = true;
    out["ports"] = list;
    out["answered"] = static_cast<std::int64_t>(answered);
    out["probed"] = static_cast<std::int64_t>(probed);
    // ok is true when at least one port answered.
    out["ok"] = answered > 0;
    print_text(stdout, "%s\n", json_line(out).c_str());
  } else {
    for (const ProbeOutcome& o : outcomes) {
      print_text(stdout, "%s: ", o.port.c_str());
      switch (o.state) {
        case ProbeOutcome::State::answered:
          print_text(stdout, "answers as the focus device does (%s)\n", describe_info(*o.info).c_str());
          break;
        case ProbeOutcome::State::silent:
          print_text(stdout, "no system information (%s)\n", focus_status_name(o.status));
          break;
        case ProbeOutcome::State::not_opened:
          print_text(stdout, "not probed, nothing written: %s; %s\n", o.reason.c_str(), o.hint.c_str());
          break;
      }
    }
    print_text(stdout, "%zu of %zu ports answered as the focus device does\n", answered, outcomes.size());
  }
  std::fflush(stdout);
  // Example: three ports, two skipped and one silent, give answered 0 and probed 1, so the timeout
  // status. If all three are skipped, or the list is empty, probed is 0 and the result is
  // cannot-open.
  if (answered > 0) return kExitOk;
  // None asked: each port was skipped (in use, or no serial line), which
  // is not a port that stayed silent.
  if (probed == 0) {
    print_text(stderr, "focusctl: no port was probed: %s\n",
               outcomes.empty() ? "none was found" : "each was skipped (in use, or not a serial line)");
    return kExitCannotOpen;
  }
  return kExitTimeout;
}

}  // namespace

int run_ports_command(const PortsOptions& options, bool json) {
  if (!options.probe) return run_ports(json);

  const std::vector<std::string> ports = ports_to_probe(options);
  if (!options.yes) {
    // Writing to a port may disturb whatever is attached to it: say where
    // the request would go, and go nowhere until asked.
    const std::string message =
        "ports --probe would send the system-information request (5A 01 01 F5 01 AA A1) to: " +
        joined(ports) + "; add --yes to send it";
    // The JSON line goes to stdout, and the message still goes to stderr in both modes.
    if (json) {
      Json out = Json::object();
      out["command"] = "ports";
      out["probe"] = true;
      out["ok"] = false;
      out["would_write_to"] = ports;
      out["error"] = message;
      out["exit_code"] = static_cast<int>(kExitUsage);
      print_text(stdout, "%s\n", json_line(out).c_str());
      std::fflush(stdout);
    }
    print_text(stderr, "focusctl: %s\n", message.c_str());
    return kExitUsage;
  }
  std::vector<ProbeOutcome> outcomes;
  // Ports are probed one after another in list order, each closed before the next opens.
  for (const std::string& port : ports) outcomes.push_back(probe_port(port));
  return report_probe(outcomes, json);
}

}  // namespace focus::ctl
