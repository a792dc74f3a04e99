// The clock a line serves the simulator on: milliseconds since serving
// began, and how long the line may wait for the host before the simulator
// has something due.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "simulator.h"

namespace focus::sim {

class ServeClock {
 public:
  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
            .count());
  }

  // Until the simulator's next due time, at most `longest_ms`; 0 when
  // something is due already.
  std::uint64_t wait_ms(const Simulator& sim, std::uint64_t longest_ms) const {
    const std::optional<std::uint64_t> next = sim.next_due();
    if (!next) return longest_ms;
    const std::uint64_t now = now_ms();
    return *next <= now ? 0 : std::min(*next - now, longest_ms);
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace focus::sim
