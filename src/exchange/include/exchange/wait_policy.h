// How long each exchange waits for its reply and how often it reads: the
// one place these numbers live. focus.h tells users the same numbers; the
// tests and focusctl take them from here.
#pragma once

#include <cstdint>

#include "protocol/frame_receiver.h"

namespace focus::exchange {

// How one receive loop waits.
struct Pacing {
  // The most bytes one read asks for.
  std::uint32_t read_size;
  // Paced: the interval of the reading schedule, k x sleep_ms after the
  // start for read k.
  std::uint32_t sleep_ms;
  // A fixed number of reads: the bound is attempts x sleep_ms. 0: the bound
  // is `limit_ms`.
  int attempts;
  // With no attempts: the bound, in ms after the start; 0 for none.
  std::uint32_t limit_ms;
};

// The wait's bound in ms after its start, the same in both modes; 0: none.
constexpr std::uint64_t bound_of(const Pacing& pacing) {
  return pacing.attempts != 0 ? std::uint64_t{pacing.sleep_ms} * static_cast<std::uint64_t>(pacing.attempts)
                              : pacing.limit_ms;
}

// Every simple command's wait for its acknowledgement.
inline constexpr Pacing kAckPacing{protocol::FrameReceiver::kMaxRead, 50, 30, 0};
// focus_query_result()'s wait for the next result.
inline constexpr Pacing kQueryPacing{protocol::FrameReceiver::kMaxRead, 100, 5, 0};
// focus_read_sys_info()'s wait for the system information.
inline constexpr Pacing kSysInfoPacing{protocol::FrameReceiver::kMaxRead, 100, 20, 0};

// A single focus reads on a short interval until the caller's limit
// (0: none), so that a completion is seen soon after it arrives.
constexpr Pacing single_focus_pacing(std::uint32_t limit_ms) {
  return {256, 20, 0, limit_ms};
}
// The limit of focus_single_focus(), which takes none.
inline constexpr std::uint32_t kDefaultSingleFocusLimitMs = 5000;

}  // namespace focus::exchange
