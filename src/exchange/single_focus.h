// The single focus: a request whose outcome the device reports late.
#pragma once

#include <cstdint>
#include <optional>

#include "connection/device_connection.h"
#include "focus.h"

namespace focus::exchange {

// How a single focus ended: its status and, when a completion decided it
// (success or device failure), that frame's record.
struct SingleFocusEnd {
  std::int32_t status;
  std::optional<QueryResult> completion;
};

// Sends 0xA1 and waits for the deciding frame, paced as
// single_focus_pacing() says, against a deadline `timeout_ms` after the
// request was written (0: no deadline, the tick is never read). Returns FOCUS_OK,
// FOCUS_ERR_DEVICE or FOCUS_ERR_TIMEOUT with their messages, or what
// send_command returned when that was not a byte count.
SingleFocusEnd run_single_focus(DeviceConnection& connection, std::uint32_t timeout_ms);

}  // namespace focus::exchange
