// The device behind the panel: one connection for the panel's life, one
// call at a time (the library serves one caller per connection), and a
// collector that takes the results of a running stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "event_hub.h"
#include "focus.h"
#include "json_output.h"
#include "reports.h"
#include "traffic_trace.h"

namespace focus::ctl::panel {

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
  // The commands with their arguments and ranges.
  Json commands() const;

 private:
  void collect();
  void publish_stream(bool running);

  Reporter reporter_;  // for the device's name in each object
  std::string shown_name_;
  EventHub& events_;
  std::mutex device_mutex_;  // one call on the connection at a time
  DeviceConnection* dev_;
  TrafficTrace trace_;

  std::mutex stream_mutex_;
  std::condition_variable stream_changed_;
  bool streaming_ = false;
  std::string stream_kind_;
  bool stopping_ = false;
  std::thread collector_;
};

}  // namespace focus::ctl::panel
