#include "wire_pacer.h"

#include <algorithm>
#include <iterator>

namespace focus::sim {

bool is_standard_baud(std::uint32_t rate) {
  constexpr std::uint32_t kRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                                      57600, 115200, 230400, 460800, 921600};
  return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

std::uint64_t WirePacer::carry_us(std::size_t count, std::uint64_t now_ms) {
  if (rate_ == 0) return now_ms * 1000;
  // In bit times, so that no rounding accumulates from write to write.
  const std::uint64_t now_bits = now_ms * rate_ / 1000;
  free_bits_ = std::max(free_bits_, now_bits) + bit_times(count);
  return (free_bits_ * 1'000'000 + rate_ - 1) / rate_;
}

}  // namespace focus::sim
