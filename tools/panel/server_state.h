// What the panel's connections share: the access rules, the device, the
// events, and the counts that the limits are checked against. Used on the
// server's one thread only, apart from the device worker, which is
// thread-safe.
#pragma once

#include <cstddef>
#include <unordered_set>

#include "access_policy.h"
#include "device_worker.h"
#include "event_hub.h"
#include "panel_device.h"

namespace focus::ctl::panel {

class HttpSession;

struct ServerState {
  ServerState(AccessPolicy access, PanelDevice& panel_device, EventHub& hub, DeviceWorker& device_worker)
      : policy(std::move(access)), device(panel_device), events(hub), worker(device_worker) {}

  const AccessPolicy policy;
  PanelDevice& device;
  EventHub& events;
  DeviceWorker& worker;

  std::unordered_set<HttpSession*> sessions;
  std::size_t event_streams = 0;
  bool stopping = false;
};

}  // namespace focus::ctl::panel
