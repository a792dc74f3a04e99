/*
 * Parses an in-memory pcapng capture into timestamped serial-line packets. read_capture runs a
 * Reader that walks the blocks in order. A section header sets the byte order and clears the
 * interface list. Interface descriptions record link types by index. Enhanced packet blocks on
 * link type 250 that carry a transmit or receive event become CapturedPacket entries. The first
 * malformed block stops the walk and records its message and offset, and packets read before it
 * are kept.
 */
#include "capture_reader.h"

namespace focus::text {

namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0Au;
constexpr std::uint32_t kInterfaceBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4Du;
constexpr std::uint16_t kLinkTypeRtacSerial = 250;
// The serial header comes before the payload, and its byte at offset 8 holds the event code.
constexpr std::size_t kRtacHeaderSize = 12;
constexpr std::uint8_t kRtacDataTx = 0x01;
constexpr std::uint8_t kRtacDataRx = 0x02;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  CaptureReadResult read() {
    while (offset_ < size_) {
      // On failure, result_ already holds the error and any packets parsed so far.
      if (!block()) return std::move(result_);
    }
    // Empty input ends up here and reports offset 0.
    if (!seen_section_) fail(0, "no section header: not a pcapng file");
    return std::move(result_);
  }

 private:
  std::uint32_t u32(std::size_t at) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const std::uint32_t byte = data_[at + static_cast<std::size_t>(i)];
      // In big-endian mode byte 0 is shifted by 24, so bytes 12 34 56 78 read as 0x12345678.
      v |= byte << (big_endian_ ? 8 * (3 - i) : 8 * i);
    }
    return v;
  }
  std::uint16_t u16(std::size_t at) const {
    return static_cast<std::uint16_t>(big_endian_ ? (data_[at] << 8) | data_[at + 1]
                                                  : data_[at] | (data_[at + 1] << 8));
  }
  bool fail(std::size_t at, const std::string& message) {
    result_.error = message;
    result_.error_offset = at;
    return false;
  }

  bool block() {
    const std::size_t at = offset_;
    if (size_ - at < 12) return fail(at, "truncated block");
    // The type is read little-endian before the byte order is known, and this works because the
    // section-header value is a byte palindrome.
    const std::uint32_t raw_type = static_cast<std::uint32_t>(data_[at]) | (data_[at + 1] << 8) |
                                   (data_[at + 2] << 16) | (static_cast<std::uint32_t>(data_[at + 3]) << 24);
    if (raw_type == kSectionHeaderBlock) {
      // The byte-order magic decides how the section is read.
      if (size_ - at < 28) return fail(at, "truncated section header");
      // A big-endian file stores 1A 2B 3C 4D, which reads little-endian as 0x4D3C2B1A.
      const std::uint32_t magic_le = static_cast<std::uint32_t>(data_[at + 8]) | (data_[at + 9] << 8) |
                                     (data_[at + 10] << 16) |
                                     (static_cast<std::uint32_t>(data_[at + 11]) << 24);
      if (magic_le == kByteOrderMagic) {
        big_endian_ = false;
      } else if (magic_le == 0x4D3C2B1Au) {
        big_endian_ = true;
      } else {
        return fail(at, "bad byte-order magic in section header");
      }
      seen_section_ = true;
      // Interface indices restart in each section.
      interfaces_.clear();
    } else if (!seen_section_) {
      return fail(at, "no section header: not a pcapng file");
    }
    const std::uint32_t type = u32(at);
    const std::uint32_t length = u32(at + 4);
    // Twelve bytes is the minimum, made of type, leading length and trailing length.
    if (length < 12 || length % 4 != 0) return fail(at, "bad block length " + std::to_string(length));
    // Checking against the remaining bytes keeps at + length from overflowing.
    if (length > size_ - at)
      return fail(at, "truncated block (" + std::to_string(length) + " bytes announced)");
    if (u32(at + length - 4) != length) return fail(at, "block lengths disagree");
    const std::size_t body = at + 8;
    // A 32-byte block has a 20-byte body, since 8 bytes of head and 4 of trailer are removed.
    const std::size_t body_size = length - 12;
    if (type == kInterfaceBlock) {
      if (body_size < 8) return fail(at, "truncated interface description");
      // The index in interfaces_ is the interface id that packet blocks use.
      interfaces_.push_back(u16(body));
    } else if (type == kEnhancedPacketBlock) {
      // The 20 fixed bytes are the interface id, two timestamp words, the captured length and the
      // original length.
      if (body_size < 20) return fail(at, "truncated packet block");
      const std::uint32_t interface = u32(body);
      if (interface >= interfaces_.size()) return fail(at, "packet of an undescribed interface");
      if (interfaces_[interface] != kLinkTypeRtacSerial) {
        return fail(at, "link type " + std::to_string(interfaces_[interface]) +
                            " is not a serial line capture (250)");
      }
      // High word 1 and low word 5 give 4294967301.
      const std::uint64_t micros = (static_cast<std::uint64_t>(u32(body + 4)) << 32) | u32(body + 8);
      const std::uint32_t captured = u32(body + 12);
      if (captured > body_size - 20) return fail(at, "packet longer than its block");
      if (captured < kRtacHeaderSize) return fail(at, "packet shorter than the serial header");
      const std::uint8_t* packet = data_ + body + 20;
      const std::uint8_t event = packet[8];
      // Any other event code is skipped without error.
      if (event == kRtacDataTx || event == kRtacDataRx) {
        CapturedPacket p;
        p.micros = micros;
        p.host_wrote = event == kRtacDataTx;
        // A captured length of exactly 12 gives an empty payload.
        p.bytes.assign(packet + kRtacHeaderSize, packet + captured);
        result_.packets.push_back(std::move(p));
      }
    }
    // Other blocks (statistics, comments, ...) carry no bytes of the line.
    offset_ = at + length;
    return true;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t offset_ = 0;
  bool big_endian_ = false;
  bool seen_section_ = false;
  std::vector<std::uint16_t> interfaces_;
  CaptureReadResult result_;
};

}  // namespace

CaptureReadResult read_capture(const std::uint8_t* data, std::size_t size) {
  return Reader(data, size).read();
}

}  // namespace focus::text
