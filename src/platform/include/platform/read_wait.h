// What a read waits for under a timeout record, in the library's own terms:
// the one reading of the record's values for every line that is not a
// Windows port (the POSIX serial port, the network line, the tests'
// scripted line). termios and sockets have no timeout record, so those
// lines emulate the records the library reads under and refuse every
// other: a new wait that they do not emulate fails its reads instead of
// quietly polling. Kept free of OS headers so that every build tests it.
#pragma once

#include <cstdint>

#include "platform/serial_platform.h"

namespace focus::platform {

enum class ReadWait {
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

constexpr ReadWait read_wait(const SerialTimeouts& timeouts) {
  if (timeouts.read_interval != kMaxDword) {
    return ReadWait::not_emulated;
  }
  if (timeouts.read_total_multiplier == 0 && timeouts.read_total_constant == 0) {
    return ReadWait::at_once;
  }
  if (timeouts.read_total_multiplier == kMaxDword && timeouts.read_total_constant != 0 &&
      timeouts.read_total_constant != kMaxDword) {
    return ReadWait::first_bytes_within_total;
  }
  return ReadWait::not_emulated;
}

}  // namespace focus::platform
