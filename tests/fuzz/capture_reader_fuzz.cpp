// The capture reader, fed any bytes: it never reads outside them, and
// either reads every packet or names an offset inside the file; a packet's
// bytes are never more than the file holds. Reading the file cut at the
// offset it names never gets further than the whole file did.
#include <cstddef>
#include <cstdint>

#include "capture_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using focus::text::read_capture;
  const focus::text::CaptureReadResult whole = read_capture(data, size);
  std::size_t packet_bytes = 0;
  for (const auto& packet : whole.packets) packet_bytes += packet.bytes.size();
  FUZZ_CHECK(packet_bytes <= size);
  if (whole.ok()) return 0;
  FUZZ_CHECK(!whole.error.empty());
  FUZZ_CHECK(whole.error_offset <= size);
  const focus::text::CaptureReadResult cut = read_capture(data, whole.error_offset);
  FUZZ_CHECK(cut.packets.size() <= whole.packets.size());
  return 0;
}
