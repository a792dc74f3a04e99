// Reads a capture of a line (pcapng, link type LINKTYPE_RTAC_SERIAL) back
// into its packets: what the host wrote and what it read, with their times.
// Works on the file's bytes alone, so a corrupt file is a message with the
// offset where it went wrong, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace focus::text {

struct CapturedPacket {
  // Microseconds since 1970, as the capturer's clock gave them.
  std::uint64_t micros = 0;
  // true: the host wrote these bytes; false: the host read them.
  bool host_wrote = false;
  std::vector<std::uint8_t> bytes;
};

struct CaptureReadResult {
  std::vector<CapturedPacket> packets;
  // Empty when the whole file was read; otherwise what was wrong, and the
  // byte offset of the block where it was found.
  std::string error;
  std::size_t error_offset = 0;
  bool ok() const { return error.empty(); }
};

CaptureReadResult read_capture(const std::uint8_t* data, std::size_t size);

}  // namespace focus::text
