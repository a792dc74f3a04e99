// The bytes the device has put out and the host has not taken yet. A real
// device's transmit buffer is small and fixed: when the host stops reading,
// what does not fit is lost, and the device goes on working.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "protocol/frame.h"

namespace focus::sim {

class Simulator;

class TransmitBuffer {
 public:
  // The size of the device's transmit buffer.
  static constexpr std::size_t kCapacity = 4096;

  // Queues one write whole, or drops it whole (and counts it) when it does
  // not fit beside what is waiting, so that a frame is never cut.
  void queue(const protocol::Bytes& bytes);

  const std::uint8_t* data() const { return waiting_.data(); }
  std::size_t size() const { return waiting_.size(); }
  bool empty() const { return waiting_.empty(); }
  // The first `count` bytes went out.
  void consume(std::size_t count);

  // Bytes dropped since the last call.
  std::uint64_t take_dropped();

 private:
  protocol::Bytes waiting_;
  std::uint64_t dropped_ = 0;
};

// What a line logs of its buffer's drops: while the host goes on not
// reading, at most once every kReportEveryMs, so that the log does not
// fill with them; when the line stops, whatever is left.
class DropReporter {
 public:
  static constexpr std::uint64_t kReportEveryMs = 1000;

  explicit DropReporter(TransmitBuffer& buffer) : buffer_(buffer) {}

  // Takes what the buffer dropped; the bytes to log at `now_ms`, 0 when
  // there are none or it is too soon (never too soon when `finally`).
  std::uint64_t due(std::uint64_t now_ms, bool finally);
  // The same, logged through `sim`.
  void report(Simulator& sim, std::uint64_t now_ms, bool finally);

 private:
  TransmitBuffer& buffer_;
  std::uint64_t unreported_ = 0;
  std::optional<std::uint64_t> reported_at_;
};

}  // namespace focus::sim
