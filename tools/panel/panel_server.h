// The panel's HTTP side: the access rules in front of every request, the
// page, the JSON API and the event stream.
#pragma once

#include <httplib.h>

#include "access_policy.h"
#include "event_hub.h"
#include "panel_device.h"

namespace focus::ctl::panel {

// Routes `server`'s requests; the three must outlive it.
void serve_panel(httplib::Server& server, const AccessPolicy& policy, PanelDevice& device, EventHub& events);

}  // namespace focus::ctl::panel
