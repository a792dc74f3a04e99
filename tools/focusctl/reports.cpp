/*
 * Turns the outcome of one library call into what focusctl shows: a few lines of text for people,
 * or one JSON object per line for scripts. A CallReport reaches Reporter::call, which hands it to
 * a capture callback if one was given, else prints call_json of it or the text form. The text
 * form, the JSON form and describe_info all walk the same info_fields list, so the fields keep one
 * order everywhere. Open failures print to stderr, and under --json also as one object on stdout.
 */
#include "reports.h"

#include <array>
#include <cstdio>

#include "console_text.h"
#include "frame_text.h"
#include "port_list.h"
#include "status_codes.h"

namespace focus::ctl {

namespace {

// The fields under the header's names: the library gives them no meaning,
// so neither does focusctl, on a port or under --sim.
struct InfoField {
  const char* name;
  unsigned value;
};

// The single list of the info fields, in header order, used by the text, JSON and table forms
// alike; adding a field here changes all three and needs the array size raised.
std::array<InfoField, 11> info_fields(const SysInfo& info) {
  return {{
      {"info1", info.info1},
      {"info2", info.info2},
      {"info3", info.info3},
      {"info4", info.info4},
      {"info5", info.info5},
      {"info6", info.info6},
      {"info7", info.info7},
      {"info8", info.info8},
      {"info9", info.info9},
      {"info10", info.info10},
      {"info11", info.info11},
  }};
}

}  // namespace

// Example: "range result, status 1, code 0, value 19950", using the full name of the reply kind.
std::string describe_result(const QueryResult& result) {
  return text::reply_kind_name(result.kind, text::KindName::full) + ", status " +
         std::to_string(result.status) + ", code " + std::to_string(result.code) + ", value " +
         std::to_string(result.value);
}

std::string describe_info(const SysInfo& info) {
  std::string text;
  for (const InfoField& field : info_fields(info)) {
    // A space goes only between fields, so the text has neither a leading nor a trailing space.
    if (!text.empty()) text += ' ';
    text.append(field.name).append("=").append(std::to_string(field.value));
  }
  return text;
}

Json result_json(const QueryResult& result) {
  Json json = Json::object();
  json["kind"] = result.kind;
  json["status"] = result.status;
  json["code"] = result.code;
  json["value"] = static_cast<std::uint16_t>(result.value);  // a copy: the field is packed
  return json;
}

Json info_json(const SysInfo& info) {
  Json json = Json::object();
  for (const InfoField& field : info_fields(info)) json[field.name] = field.value;
  return json;
}

// `json` is the starting object, usually Reporter::object() with the device name; the call's
// fields are added to it and any key already there is overwritten.
Json call_json(const CallReport& report, Json json) {
  json["command"] = report.command;
  json["call"] = report.call;
  json["status"] = report.status;
  json["status_name"] = focus_status_name(report.status);
  // "ok" follows only the status, so a failed call with an empty error text still reports false.
  json["ok"] = report.status == FOCUS_OK;
  json["elapsed_ms"] = static_cast<std::int64_t>(report.elapsed_ms);
  json["error"] = report.error;
  if (report.result) json["result"] = result_json(*report.result);
  if (report.info) json["info"] = info_json(*report.info);
  if (report.failure) {
    json["device_code"] = report.failure->device_code;
    json["command_code"] = report.failure->command;
  }
  if (report.line) {
    const LineCounts& c = *report.line;
    Json line = Json::object();
    line["bytes"] = static_cast<std::int64_t>(c.bytes);
    // Here "frames" counts every complete frame, good or with a bad CRC: with 3 good frames and 1
    // bad, "frames" is 4 and "bad_crc" is 1.
    line["frames"] = static_cast<std::int64_t>(c.frames + c.bad_crc);
    line["bad_crc"] = static_cast<std::int64_t>(c.bad_crc);
    line["stray_bytes"] = static_cast<std::int64_t>(c.stray);
    line["echoed"] = static_cast<std::int64_t>(c.echoed);
    json["line"] = line;
    // The diagnosis is added only together with the line counts, which a report carries for a call
    // that timed out.
    json["diagnosis"] = diagnose_timeout(c, report.waited_for);
  }
  return json;
}

Json Reporter::object() const {
  Json json = Json::object();
  if (!device_.empty()) json["device"] = device_;
  return json;
}

Json Reporter::refusal(const std::string& command, const std::string& error) const {
  Json json = object();
  json["command"] = command;
  // A null status tells a script that no library call was made, which sets this apart from any
  // numeric status.
  json["status"] = nullptr;
  json["ok"] = false;
  json["error"] = error;
  return json;
}

void Reporter::call(const CallReport& report) const {
  // A capture takes precedence over the JSON and text output, so nothing is printed for this call.
  if (capture_) {
    capture_(report);
    return;
  }
  if (json_) {
    print_text(stdout, "%s\n", json_line(call_json(report, object())).c_str());
    std::fflush(stdout);
    return;
  }
  print_text(stdout, "%s: %s (%d) in %llu ms%s\n", report.call.c_str(), focus_status_name(report.status),
             report.status, static_cast<unsigned long long>(report.elapsed_ms), origin());
  // The meaning line, plus the connection's message when there is one, is printed only for a
  // failed call.
  if (report.status != FOCUS_OK) {
    print_text(stdout, "  %s%s%s\n", std::string(status_meaning(report.status)).c_str(),
               report.error.empty() ? "" : ": ", report.error.c_str());
  }
  // A negative device code is not printed.
  if (report.failure && report.failure->device_code >= 0) {
    print_text(stdout, "  device error code %d\n", static_cast<int>(report.failure->device_code));
  }
  // The format has no newline of its own because each diagnosis text already ends in one.
  if (report.line) print_text(stdout, "  %s", diagnose_timeout(*report.line, report.waited_for).c_str());
  if (report.result) {
    const QueryResult& r = *report.result;
    print_text(stdout, "  kind    %u (%s)\n  status  %u\n  code    %u\n  value   %u\n", r.kind,
               text::reply_kind_name(r.kind, text::KindName::full).c_str(), r.status, r.code, r.value);
  }
  if (report.info) {
    for (const InfoField& field : info_fields(*report.info))
      print_text(stdout, "  %-7s %6u\n", field.name, field.value);
  }
  std::fflush(stdout);
}

void Reporter::open_failure(const std::string& command, const std::string& port,
                            const OpenFailure& given) const {
  // A copy, so the hint can be extended without changing the caller's record.
  OpenFailure failure = given;
  // The serial ports of this machine are no help with a network line.
  if (!is_network_port(port)) {
    failure.hint += "; serial ports found: " + found_port_names(list_serial_ports()) + " (focusctl ports)";
  }
  if (json_) {
    Json json = object();
    json["command"] = command;
    json["call"] = "focus_init(\"" + port + "\")";
    json["status"] = nullptr;
    json["ok"] = false;
    json["error"] = "cannot open " + port + ": " + failure.reason;
    json["hint"] = failure.hint;
    print_text(stdout, "%s\n", json_line(json).c_str());
    std::fflush(stdout);
  }
  // Printed on stderr in both modes, so under --json a person still sees the reason while stdout
  // holds the object.
  print_text(stderr, "focusctl: cannot open %s: %s\n  %s\n", port.c_str(), failure.reason.c_str(),
             failure.hint.c_str());
}

}  // namespace focus::ctl
