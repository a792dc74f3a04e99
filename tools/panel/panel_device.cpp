#include "panel_device.h"

#include <algorithm>
#include <optional>

#include "command_rows.h"
#include "device_commands.h"
#include "exchange/wait_policy.h"
#include "protocol/command_table.h"

namespace focus::ctl::panel {

namespace {

// Each empty query waits out the query's bound: this many in a row mean
// the stream has stopped.
constexpr int kQuietQueries = 10;

// The commands the panel runs: one call each on the open connection.
// Opening ports (init, ports), the tour (demo) and focusctl's own stream
// loop (monitor) are not among them.
const CommandRow* panel_command(const std::string& name) {
  const CommandRow* row = find_command_row(name);
  return row != nullptr && row->on_connection ? row : nullptr;
}

bool starts_stream(const std::string& name) {
  const protocol::CommandEntry* entry = protocol::find_command_entry(name);
  return entry != nullptr && entry->starts_stream();
}

// The request as focusctl's command line would give it, so that the same
// checks judge it: the numbers as arguments (none starts with '-'),
// single-focus's one as its --timeout.
const CommandRow* parse_request(const Json& request, CommandArgs& out, std::string& error) {
  if (!request.is_object() || !request.contains("name") || !request["name"].is_string()) {
    error = "the body must be {\"name\": COMMAND, \"args\": [NUMBER...]}";
    return nullptr;
  }
  const std::string name = request["name"].get<std::string>();
  if (panel_command(name) == nullptr) {
    error = "\"" + name + "\" is not a device command of the panel (GET /api/commands lists them)";
    return nullptr;
  }
  const Json args = request.value("args", Json::array());
  if (!args.is_array()) {
    error = "args must be an array of whole numbers";
    return nullptr;
  }
  std::vector<std::string> words = {name};
  for (const Json& value : args) {
    if (!value.is_number_unsigned()) {
      error = name + ": arguments are whole numbers from 0, not " + json_line(value);
      return nullptr;
    }
    words.push_back(std::to_string(value.get<std::uint64_t>()));
  }
  if (name == "single-focus" && words.size() == 2) {
    // Every panel call ends by itself, so that Stop and Ctrl-C wait for it
    // a known time at most: no single focus without a limit here.
    const std::uint64_t limit = args[0].get<std::uint64_t>();
    if (limit == 0 || limit > kMaxSingleFocusLimitMs) {
      error = "single-focus: the panel's limit is 1 to " + std::to_string(kMaxSingleFocusLimitMs) +
              " ms, not " + std::to_string(limit);
      return nullptr;
    }
    words.insert(words.begin() + 1, "--timeout");
  }
  return parse_command_words(words, out, error);
}

// How long a call may take at most (its wait's bound), in ms.
std::uint64_t call_bound_ms(const std::string& name, const CommandArgs& args) {
  if (name == "single-focus") return args.timeout_ms.value_or(exchange::kDefaultSingleFocusLimitMs);
  if (name == "sys-info") return exchange::bound_of(exchange::kSysInfoPacing);
  if (name == "query") return exchange::bound_of(exchange::kQueryPacing);
  return exchange::bound_of(exchange::kAckPacing);
}

Json value_arg(std::string_view name, std::uint64_t max) {
  Json arg = Json::object();
  arg["name"] = name;
  arg["min"] = 0;
  arg["max"] = max;
  return arg;
}

Json command_json(std::string_view name, std::string_view export_name, std::optional<std::uint8_t> code) {
  Json command = Json::object();
  command["name"] = name;
  command["export"] = export_name;
  command["code"] = code ? Json(*code) : Json(nullptr);
  const CommandRow* row = find_command_row(std::string(name));
  command["summary"] = row != nullptr ? row->summary : "";
  if (name == "single-focus") {
    // focusctl's own summary offers 0 (no limit), which the panel refuses.
    command["summary"] = "focus once and wait for the outcome (limit 1 to " +
                         std::to_string(kMaxSingleFocusLimitMs) + " ms, default " +
                         std::to_string(exchange::kDefaultSingleFocusLimitMs) + ")";
  }
  // Where the page shows it: the two commands with a card of their own
  // (their outcome shown large, their record as a table), or the list.
  const protocol::CommandEntry* entry = protocol::find_command_entry(name);
  const protocol::After after = entry != nullptr ? entry->after : protocol::After::nothing;
  command["section"] = after == protocol::After::focus_run  ? "single"
                       : after == protocol::After::sys_info ? "info"
                                                            : "list";
  command["args"] = Json::array();
  command["bound_ms"] =
      name == "single-focus" ? kMaxSingleFocusLimitMs : call_bound_ms(std::string(name), {});
  return command;
}

}  // namespace

PanelDevice::PanelDevice(DeviceConnection* dev, bool simulated, const std::string& shown_name,
                         EventHub& events)
    : reporter_(true, simulated, shown_name),
      shown_name_(shown_name),
      events_(events),
      dev_(dev),
      trace_(
          [this](double seconds, const char* direction, const std::string& hex, const std::string& meaning) {
            Json event = Json::object();
            event["type"] = "traffic";
            event["t"] = seconds;
            event["dir"] = direction;
            event["hex"] = hex;
            event["meaning"] = meaning;
            event["bad"] = meaning.rfind("!!", 0) == 0;
            events_.publish(event);
          }) {
  trace_.attach(dev_);
  collector_ = std::thread([this] { collect(); });
}

PanelDevice::~PanelDevice() {
  {
    std::lock_guard lock(stream_mutex_);
    stopping_ = true;
  }
  stream_changed_.notify_all();
  collector_.join();
  trace_.detach(dev_);
  if (before_close_) before_close_(dev_);
  focus_close(dev_);
}

Json PanelDevice::commands() const {
  Json list = Json::array();
  for (const protocol::CommandEntry& row : protocol::kCommandTable) {
    Json command = command_json(row.name, row.export_name, row.code);
    if (const SimpleCommand* simple = find_simple_command(row.name)) {
      for (const ValueArg& arg : simple->args) command["args"].push_back(value_arg(arg.name, arg.max));
    } else if (row.name == "single-focus") {
      Json limit = value_arg("timeout_ms", kMaxSingleFocusLimitMs);
      limit["min"] = 1;
      limit["optional"] = true;
      limit["default"] = exchange::kDefaultSingleFocusLimitMs;
      command["args"].push_back(limit);
    }
    list.push_back(command);
  }
  list.push_back(command_json("query", "focus_query_result", std::nullopt));
  Json answer = reporter_.object();
  answer["simulated"] = reporter_.simulated();
  answer["commands"] = list;
  return answer;
}

CallAnswer PanelDevice::call(const Json& request) {
  CommandArgs args;
  std::string error;
  const CommandRow* row = parse_request(request, args, error);
  if (row == nullptr) {
    Json body = Json::object();
    body["error"] = error;
    return {400, body};
  }
  // The device ends a stream at its next command; taking a result sends none.
  const bool ends_stream = row->name != "query";
  bool was_streaming = false;
  if (ends_stream) {
    std::lock_guard lock(stream_mutex_);
    was_streaming = streaming_;
    streaming_ = false;
  }
  std::optional<CallReport> report;
  const Reporter capture([&](const CallReport& made) { report = made; }, reporter_.simulated(), shown_name_);
  {
    std::lock_guard lock(device_mutex_);
    {
      std::lock_guard running_lock(running_mutex_);
      if (refusing_calls_) {
        Json body = Json::object();
        body["error"] = "the panel is stopping: nothing was sent";
        return {503, body};
      }
      running_call_ = row->name;
    }
    if (starts_stream(row->name)) {
      // Forget the arrival times of results no one will collect now.
      TrafficTrace::Clock::time_point unused;
      while (trace_.next_result_time(unused)) {
      }
    }
    row->on_connection(args, {row->name, dev_, trace_, capture});
    std::lock_guard running_lock(running_mutex_);
    running_call_.reset();
  }
  Json body = call_json(*report, reporter_.object());
  Json event = Json::object();
  event["type"] = "call";
  event["outcome"] = body;
  events_.publish(event);
  if (starts_stream(row->name) && report->status == FOCUS_OK) {
    {
      std::lock_guard lock(stream_mutex_);
      streaming_ = true;
      stream_kind_ = row->name;
    }
    stream_changed_.notify_all();
    publish_stream(true);
  } else if (was_streaming) {
    publish_stream(false);
  }
  return {200, body};
}

Json PanelDevice::stop() {
  bool was_streaming = false;
  {
    // Under the lock that the collector publishes under: no result follows
    // this event.
    std::lock_guard lock(stream_mutex_);
    was_streaming = streaming_;
    streaming_ = false;
    if (was_streaming) events_.publish(stream_event(false));
  }
  Json answer = Json::object();
  answer["stream_stopped"] = was_streaming;
  std::lock_guard lock(running_mutex_);
  answer["call"] = running_call_ ? Json(*running_call_) : Json(nullptr);
  answer["cancelled"] = running_call_.has_value();
  // Under the lock that call() clears the running call under: the cancel
  // reaches this call or, if it has just returned, none (a cancel with no
  // call in progress does nothing).
  if (running_call_) focus_cancel(dev_);
  return answer;
}

void PanelDevice::stop_all() {
  {
    std::lock_guard lock(running_mutex_);
    refusing_calls_ = true;
  }
  // Ends the call in progress, the user's or the collector's, at once.
  focus_cancel(dev_);
  std::lock_guard lock(stream_mutex_);
  streaming_ = false;
}

Json PanelDevice::stream_event(bool running) const {
  Json event = Json::object();
  event["type"] = "stream";
  event["running"] = running;
  event["command"] = stream_kind_;
  return event;
}

void PanelDevice::publish_stream(bool running) {
  std::lock_guard lock(stream_mutex_);
  events_.publish(stream_event(running));
}

void PanelDevice::collect() {
  int quiet = 0;
  for (;;) {
    {
      std::unique_lock lock(stream_mutex_);
      stream_changed_.wait(lock, [&] { return stopping_ || streaming_; });
      if (stopping_) return;
    }
    QueryResult result{};
    std::int32_t status = FOCUS_ERR_TIMEOUT;
    TrafficTrace::Clock::time_point arrived = TrafficTrace::Clock::now();
    {
      std::lock_guard device_lock(device_mutex_);
      {
        std::lock_guard lock(stream_mutex_);
        if (!streaming_ || stopping_) continue;  // a call ended the stream meanwhile
      }
      status = focus_query_result(dev_, &result);
      if (status == FOCUS_OK && !trace_.next_result_time(arrived)) arrived = TrafficTrace::Clock::now();
    }
    if (status == FOCUS_OK) {
      quiet = 0;
      Json event = result_json(result);
      event["type"] = "result";
      event["t_ms"] = std::chrono::duration<double, std::milli>(arrived - trace_.started()).count();
      // A stop while the query ran drops its result: the page was told the
      // collection ended.
      std::lock_guard lock(stream_mutex_);
      if (streaming_) events_.publish(event);
      continue;
    }
    if (++quiet < kQuietQueries) continue;
    quiet = 0;
    bool ended = false;
    {
      std::lock_guard lock(stream_mutex_);
      ended = streaming_;
      streaming_ = false;
    }
    if (ended) publish_stream(false);
  }
}

}  // namespace focus::ctl::panel
