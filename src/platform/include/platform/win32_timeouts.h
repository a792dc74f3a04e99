// How the Windows backend spells the library's timeout records for the
// serial driver. Kept free of OS headers so that every build tests it.
#pragma once

#include <cstdint>

#include "platform/serial_platform.h"

namespace focus::platform {

// The silence after which a prompt read returns the bytes it has.
inline constexpr std::uint32_t kPromptReadGap = 2;

// A prompt read asks for {MAXDWORD, MAXDWORD, T}: return at once with the
// bytes already received, else with the first bytes that arrive within T,
// else with none after T. Windows documents exactly that for this record
// (with 0 < T < MAXDWORD), but Wine 8 keeps ReadIntervalTimeout in a signed
// int, takes MAXDWORD for "no interval", and its read waits until the buffer
// is full or T runs out: every prompt wait would last its whole bound.
//
// So the driver gets {kPromptReadGap, 0, T}: an interval timeout on a
// synchronous read. Windows documents that such a read completes when the
// time between two bytes exceeds the interval (timed from the first byte
// received) or when the total T has passed, returning what it has; Wine
// honours both. A read therefore returns one short gap after a reply's
// last byte, with no bytes after T, never later than the record asked for.
// A read that ends inside a frame is harmless: the receive path joins
// frames across reads. Every other record goes to the driver as it is.
constexpr SerialTimeouts win32_driver_timeouts(const SerialTimeouts& requested) {
  const bool prompt = requested.read_interval == kMaxDword && requested.read_total_multiplier == kMaxDword &&
                      requested.read_total_constant != 0 && requested.read_total_constant != kMaxDword;
  if (!prompt) {
    return requested;
  }
  return {kPromptReadGap, 0, requested.read_total_constant, requested.write_total_multiplier,
          requested.write_total_constant};
}

}  // namespace focus::platform
