/*
 * Holds the device's output in a fixed queue that drops whole writes that do not fit. queue()
 * counts each drop, take_dropped() hands the count on, and DropReporter::due() holds it until a
 * report is due.
 */
#include "transmit_buffer.h"

#include <algorithm>
#include <utility>

#include "simulator.h"

namespace focus::sim {

void TransmitBuffer::queue(const protocol::Bytes& bytes) {
  // Written as room left in kCapacity so the sum cannot overflow; the queue never grows past
  // kCapacity.
  if (bytes.size() > kCapacity - waiting_.size()) {
    dropped_ += bytes.size();
    return;
  }
  waiting_.insert(waiting_.end(), bytes.begin(), bytes.end());
}

void TransmitBuffer::consume(std::size_t count) {
  waiting_.erase(waiting_.begin(), waiting_.begin() + static_cast<std::ptrdiff_t>(std::min(count, size())));
}

std::uint64_t TransmitBuffer::take_dropped() {
  return std::exchange(dropped_, 0);
}

std::uint64_t DropReporter::due(std::uint64_t now_ms, bool finally) {
  unreported_ += buffer_.take_dropped();
  if (unreported_ == 0 || (!finally && reported_at_ && now_ms - *reported_at_ < kReportEveryMs)) return 0;
  reported_at_ = now_ms;
  return std::exchange(unreported_, 0);
}

void DropReporter::report(Simulator& sim, std::uint64_t now_ms, bool finally) {
  if (const std::uint64_t bytes = due(now_ms, finally)) sim.note_dropped(bytes, now_ms);
}

}  // namespace focus::sim
