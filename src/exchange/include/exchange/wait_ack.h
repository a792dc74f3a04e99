// The acknowledgement wait that every simple command ends with.
#pragma once

#include <cstdint>

#include "connection/device_connection.h"

namespace focus::exchange {

// Waits as kAckPacing says, under the polling timeouts: FOCUS_OK for an
// acknowledgement (at least 3 payload bytes) with status 1,
// FOCUS_ERR_DEVICE for one with any other status, FOCUS_ERR_TIMEOUT
// without one. Under command matching only frames with
// the request's `command` byte count. Stores no message.
std::int32_t wait_ack(DeviceConnection& connection, std::uint8_t command);

}  // namespace focus::exchange
