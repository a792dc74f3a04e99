// The device as a capture recorded it (focus-sim --play-capture): each
// request the host sends is matched, by its bytes, to the next request the
// capture holds, and what the host read after that request in the capture
// is played back with the recorded delays (scaled by the speed), streams
// included. Pure logic on the simulator's clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture_reader.h"
#include "protocol/frame.h"

namespace focus::sim {

// What the simulator does with a request the capture does not have next,
// and with every request once the capture has ended.
enum class OnUnknown {
  silent,  // no answer
  refuse,  // an acknowledgement with status 0
  model,   // the simulated device answers
};

struct RecordedBytes {
  std::uint64_t after_ms;  // after the request arrived
  protocol::Bytes bytes;
};

class RecordedDevice {
 public:
  // `speed` 2 plays the recorded delays twice as fast.
  RecordedDevice(const std::vector<text::CapturedPacket>& packets, double speed);

  // The recorded answer to `request` when it is the capture's next request;
  // nullopt otherwise (the capture's place does not move).
  std::optional<std::vector<RecordedBytes>> answer(const protocol::Bytes& request);
  bool ended() const { return next_ == exchanges_.size(); }
  std::size_t requests() const { return exchanges_.size(); }
  std::size_t played() const { return next_; }

 private:
  struct Exchange {
    protocol::Bytes request;
    std::vector<RecordedBytes> answer;
  };
  std::vector<Exchange> exchanges_;
  std::size_t next_ = 0;
};

}  // namespace focus::sim
