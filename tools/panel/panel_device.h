// The device behind the panel: one connection for the panel's life, one
// call at a time (the library serves one caller per connection), and a
// collector that takes the results of a running stream. Every call it runs
// has a bound, so that a stop or a shutdown waits for it no longer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "event_hub.h"
#include "focus.h"
#include "json_output.h"
#include "reports.h"
#include "traffic_trace.h"

namespace focus::ctl::panel {

// The panel's longest call: single focus takes a limit up to this.
inline constexpr std::uint32_t kMaxSingleFocusLimitMs = 10000;

struct CallAnswer {
  int http_status = 200;  // 400: the request was refused, nothing sent
  Json body;
};

class PanelDevice {
 public:
  // Takes `dev`, open, and closes it when destroyed.
  PanelDevice(DeviceConnection* dev, bool simulated, const std::string& shown_name, EventHub& events);
  ~PanelDevice();
  PanelDevice(const PanelDevice&) = delete;
  PanelDevice& operator=(const PanelDevice&) = delete;

  // {"name": "laser-on", "args": [120]}: the call's report as focusctl
  // --json prints it, or 400 with {"error": ...} before anything is sent.
  CallAnswer call(const Json& request);
  // The commands with their arguments, ranges and bounds.
  Json commands() const;
  // The Stop button: ends the collection of a running stream at once (the
  // device streams on until its next command: the protocol has no stop
  // command) and cancels a running call (focus_cancel), which then reports
  // FOCUS_ERR_CANCELLED.
  Json stop();
  // Shutting down: ends the collection, cancels the call in progress, and
  // no call starts from now on (call() answers 503).
  void stop_all();
  // Run on the connection once its last call has ended, just before it
  // closes (the end of a capture).
  void before_close(std::function<void(DeviceConnection*)> last) { before_close_ = std::move(last); }

 private:
  void collect();
  void publish_stream(bool running);
  // With stream_mutex_ held.
  Json stream_event(bool running) const;

  Reporter reporter_;  // for the device's name in each object
  std::string shown_name_;
  EventHub& events_;
  std::mutex device_mutex_;  // one call on the connection at a time
  DeviceConnection* dev_;
  TrafficTrace trace_;

  // The call on the line, for stop(): its name.
  std::mutex running_mutex_;
  std::optional<std::string> running_call_;
  bool refusing_calls_ = false;

  std::mutex stream_mutex_;
  std::condition_variable stream_changed_;
  bool streaming_ = false;
  std::string stream_kind_;
  bool stopping_ = false;
  std::thread collector_;
  std::function<void(DeviceConnection*)> before_close_;
};

}  // namespace focus::ctl::panel
