/*
 * Builds the bytes of a host request and scans received bytes for device frames. The scan slides
 * forward one byte at a time past anything that is not a decodable frame. first_ack_status works
 * on that scan's result.
 */
#include "raw_frames.h"

#include "protocol/frame_at.h"

namespace focus::testing {

protocol::Bytes host_request(std::uint8_t command, const protocol::Bytes& payload) {
  return protocol::encode_frame(protocol::make_host_frame(command, payload.data(), payload.size()));
}

std::vector<protocol::Frame> device_frames(const protocol::Bytes& bytes) {
  std::vector<protocol::Frame> frames;
  for (std::size_t at = 0; at < bytes.size();) {
    const protocol::FrameAt found = protocol::frame_at(bytes.data() + at, bytes.size() - at);
    protocol::Frame frame;
    if (found.kind == protocol::FrameAt::frame &&
        protocol::decode_frame(bytes.data() + at, found.size, frame)) {
      // Host-direction frames are decoded and then skipped whole, not byte by byte.
      if (frame.direction != protocol::kHostDirection) frames.push_back(frame);
      at += found.size;
    } else {
      ++at;
    }
  }
  return frames;
}

std::optional<std::uint8_t> first_ack_status(const protocol::Bytes& bytes) {
  for (const protocol::Frame& frame : device_frames(bytes)) {
    // A frame counts as an acknowledgement when its first payload byte is 1 and it has at least 3
    // payload bytes; the status is the second byte.
    if (frame.payload.size() >= 3 && frame.payload[0] == 1) return frame.payload[1];
  }
  return std::nullopt;
}

}  // namespace focus::testing
