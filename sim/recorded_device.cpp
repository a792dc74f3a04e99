#include "recorded_device.h"

#include <cmath>

namespace focus::sim {

RecordedDevice::RecordedDevice(const std::vector<text::CapturedPacket>& packets, double speed) {
  std::uint64_t request_at = 0;
  for (const text::CapturedPacket& packet : packets) {
    if (packet.host_wrote) {
      exchanges_.push_back({packet.bytes, {}});
      request_at = packet.micros;
      continue;
    }
    // What the device sent before the capture's first request was read
    // before anything was asked: there is nothing to play it after.
    if (exchanges_.empty()) continue;
    const std::uint64_t micros = packet.micros > request_at ? packet.micros - request_at : 0;
    const auto scaled =
        static_cast<std::uint64_t>(std::llround(static_cast<double>(micros) / speed / 1000.0));
    exchanges_.back().answer.push_back({scaled, packet.bytes});
  }
}

std::optional<std::vector<RecordedBytes>> RecordedDevice::answer(const protocol::Bytes& request) {
  if (ended() || exchanges_[next_].request != request) return std::nullopt;
  return exchanges_[next_++].answer;
}

}  // namespace focus::sim
