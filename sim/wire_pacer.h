// A serial line's speed (focus-sim --baud): each byte takes 10 bit times
// (a start bit, 8 data bits, a stop bit), so a direction carries at most
// RATE / 10 bytes a second. Kept in microseconds, so that a byte at 115200
// (86.8 µs) is not rounded to the simulator's millisecond clock one at a
// time: only when bytes are handed over is the time rounded up.
#pragma once

#include <cstddef>
#include <cstdint>

namespace focus::sim {

// The rates --baud takes.
bool is_standard_baud(std::uint32_t rate);

class WirePacer {
 public:
  // `rate` 0: no pacing, every byte takes no time.
  explicit WirePacer(std::uint32_t rate = 0) : rate_(rate) {}
  bool paced() const { return rate_ != 0; }

  // `count` bytes put on the wire at `now_ms`, after whatever is still on
  // it: the time in µs when the last of them has arrived.
  std::uint64_t carry_us(std::size_t count, std::uint64_t now_ms);
  // The same, rounded up to the simulator's clock.
  std::uint64_t carry_ms(std::size_t count, std::uint64_t now_ms) {
    return (carry_us(count, now_ms) + 999) / 1000;
  }
  // The time `count` bytes take alone, in bit times.
  static std::uint64_t bit_times(std::size_t count) { return 10u * count; }

 private:
  std::uint32_t rate_;
  std::uint64_t free_bits_ = 0;  // when the wire is free, in bit times since 0
};

}  // namespace focus::sim
