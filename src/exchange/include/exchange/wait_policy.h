// How long each exchange waits for its reply and how often it reads: the
// one place these numbers live. focus.h tells users the same numbers; the
// tests and focusctl take them from here.
#pragma once

#include <cstdint>

#include "protocol/frame_receiver.h"

namespace focus::exchange {

// How one receive loop waits: how much each read asks for, the interval
// of its reading schedule, and how its bound is given.
struct Pacing {
  enum class End : std::uint8_t {
    after_reads,  // a fixed number of paced reads: the bound is reads x sleep_ms
    at_deadline,  // a deadline, limit_ms after the start
    never,        // no bound: a verdict, a cancel or a lost line ends the wait
  };
  // The most bytes one read asks for.
  std::uint32_t read_size;
  // Paced: the interval of the reading schedule, k x sleep_ms after the
  // start for read k. Prompt: the least time an empty read takes.
  std::uint32_t sleep_ms;
  End end;
  // With End::after_reads.
  std::uint32_t reads = 0;
  // With End::at_deadline.
  std::uint32_t limit_ms = 0;
};

// A wait of `reads` paced reads.
constexpr Pacing counted_pacing(std::uint32_t read_size, std::uint32_t sleep_ms, std::uint32_t reads) {
  return {read_size, sleep_ms, Pacing::End::after_reads, reads, 0};
}
// A wait until `limit_ms` after its start; 0, as the exports spell it, for
// a wait without a bound.
constexpr Pacing limited_pacing(std::uint32_t read_size, std::uint32_t sleep_ms, std::uint32_t limit_ms) {
  return limit_ms == 0 ? Pacing{read_size, sleep_ms, Pacing::End::never}
                       : Pacing{read_size, sleep_ms, Pacing::End::at_deadline, 0, limit_ms};
}

// The wait's bound in ms after its start, the same in both modes; 0: none.
constexpr std::uint64_t bound_of(const Pacing& pacing) {
  switch (pacing.end) {
    case Pacing::End::after_reads: return std::uint64_t{pacing.sleep_ms} * pacing.reads;
    case Pacing::End::at_deadline: return pacing.limit_ms;
    case Pacing::End::never: break;
  }
  return 0;
}

// Every simple command's wait for its acknowledgement.
inline constexpr Pacing kAckPacing = counted_pacing(protocol::FrameReceiver::kMaxRead, 50, 30);
// focus_query_result()'s wait for the next result.
inline constexpr Pacing kQueryPacing = counted_pacing(protocol::FrameReceiver::kMaxRead, 100, 5);
// focus_read_sys_info()'s wait for the system information.
inline constexpr Pacing kSysInfoPacing = counted_pacing(protocol::FrameReceiver::kMaxRead, 100, 20);

// A single focus reads on a short interval until the caller's limit
// (0: none), so that a completion is seen soon after it arrives.
constexpr Pacing single_focus_pacing(std::uint32_t limit_ms) {
  return limited_pacing(256, 20, limit_ms);
}
// The limit of focus_single_focus(), which takes none.
inline constexpr std::uint32_t kDefaultSingleFocusLimitMs = 5000;

}  // namespace focus::exchange
