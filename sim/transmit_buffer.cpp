#include "transmit_buffer.h"

#include <algorithm>
#include <utility>

namespace focus::sim {

void TransmitBuffer::queue(const protocol::Bytes& bytes) {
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

}  // namespace focus::sim
