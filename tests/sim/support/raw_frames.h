// Frames as bytes on a raw line, for tests that speak the protocol without
// the library: requests to send, and the device's frames picked out of what
// came back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "protocol/frame.h"

namespace focus::testing {

// The request of a command with its payload, as the host writes it.
protocol::Bytes host_request(std::uint8_t command, const protocol::Bytes& payload);

// The device frames in `bytes`, each where a frame with a good CRC begins;
// anything else (noise, an echo of the host's frame, telnet's commands) is
// passed over.
std::vector<protocol::Frame> device_frames(const protocol::Bytes& bytes);

// The status of the first acknowledgement in `bytes`; nullopt when there is
// none.
std::optional<std::uint8_t> first_ack_status(const protocol::Bytes& bytes);

}  // namespace focus::testing
