// Which timeout records the POSIX backend can read under. termios has no
// timeout record, so the backend emulates the records the library reads
// under and refuses every other: a new wait that it does not emulate fails
// its reads instead of quietly polling. Kept free of OS headers so that
// every build tests it.
#pragma once

#include <cstdint>

#include "platform/serial_platform.h"

namespace focus::platform {

enum class PosixReadWait {
  // {MAXDWORD, 0, 0}: return at once with what has arrived, possibly
  // nothing.
  at_once,
  // {MAXDWORD, MAXDWORD, T} with 0 < T < MAXDWORD: return at once with the
  // bytes already received, else with the first bytes that arrive within
  // T ms, else with none after T.
  first_bytes_within_total,
  // Any other read part: a read under it fails with EINVAL.
  not_emulated,
};

constexpr PosixReadWait posix_read_wait(const SerialTimeouts& timeouts) {
  if (timeouts.read_interval != kMaxDword) {
    return PosixReadWait::not_emulated;
  }
  if (timeouts.read_total_multiplier == 0 && timeouts.read_total_constant == 0) {
    return PosixReadWait::at_once;
  }
  if (timeouts.read_total_multiplier == kMaxDword && timeouts.read_total_constant != 0 &&
      timeouts.read_total_constant != kMaxDword) {
    return PosixReadWait::first_bytes_within_total;
  }
  return PosixReadWait::not_emulated;
}

}  // namespace focus::platform
