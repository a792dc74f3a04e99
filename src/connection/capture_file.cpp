/*
 * Writes a pcapng capture. create() opens the file and writes a section header block and one
 * interface block, then record() turns each chunk of line traffic into an enhanced packet block
 * that starts with an RTAC serial header. Every block goes through put_block(), which enforces the
 * byte limit, writes and flushes. On the first failure put_block() keeps the reason in
 * stop_errno_, and every later block is skipped. Timestamps are the wall time at creation plus
 * steady-clock time since then, from micros_now().
 */
#include "connection/capture_file.h"

#include <array>
#include <cerrno>
#include <new>

namespace focus::connection {

namespace {

constexpr std::uint32_t kSectionHeaderBlock = 0x0A0D0D0Au;
constexpr std::uint32_t kInterfaceBlock = 1;
constexpr std::uint32_t kEnhancedPacketBlock = 6;
constexpr std::uint16_t kLinkTypeRtacSerial = 250;
// The RTAC serial header's event types for bytes sent and bytes received.
constexpr std::uint8_t kRtacDataTx = 0x01;
constexpr std::uint8_t kRtacDataRx = 0x02;
constexpr std::size_t kRtacHeaderSize = 12;

// pcapng is written in the byte order its section header declares: we
// declare little-endian. The RTAC header inside a packet is big-endian.
void put_le16(std::uint8_t* out, std::uint16_t value) {
  out[0] = static_cast<std::uint8_t>(value);
  out[1] = static_cast<std::uint8_t>(value >> 8);
}
void put_le32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_be32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

}  // namespace

CaptureFile* CaptureFile::create(const char* path, std::uint64_t limit_bytes) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return nullptr;
  // With nothrow new, a failed allocation gives null here; the file is closed and the failure is
  // reported as ENOMEM.
  auto* capture = new (std::nothrow) CaptureFile(file, limit_bytes);
  if (capture == nullptr) {
    std::fclose(file);
    errno = ENOMEM;
    return nullptr;
  }
  // Section header: byte-order magic, version 1.0, section length unknown.
  std::array<std::uint8_t, 28> section{};
  put_le32(&section[0], kSectionHeaderBlock);
  put_le32(&section[4], 28);
  put_le32(&section[8], 0x1A2B3C4Du);
  put_le16(&section[12], 1);
  put_le16(&section[14], 0);
  for (int i = 16; i < 24; ++i) section[i] = 0xFF;
  put_le32(&section[24], 28);
  // One interface: the line, in the default µs resolution.
  std::array<std::uint8_t, 20> interface {};
  put_le32(&interface[0], kInterfaceBlock);
  put_le32(&interface[4], 20);
  put_le16(&interface[8], kLinkTypeRtacSerial);
  put_le32(&interface[12], 0);  // no snapshot limit
  put_le32(&interface[16], 20);
  if (!capture->put_block(section.data(), section.size(), nullptr, 0, nullptr, 0) ||
      !capture->put_block(interface.data(), interface.size(), nullptr, 0, nullptr, 0)) {
    // The reason is read before delete, because the fclose in the destructor may change errno.
    const int reason = capture->stop_errno_;
    delete capture;
    errno = reason;
    return nullptr;
  }
  return capture;
}

CaptureFile::CaptureFile(std::FILE* file, std::uint64_t limit_bytes)
    : file_(file),
      limit_bytes_(limit_bytes),
      start_micros_(static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count())),
      start_(std::chrono::steady_clock::now()) {}

CaptureFile::~CaptureFile() {
  std::fclose(file_);
}

std::uint64_t CaptureFile::micros_now() const {
  const auto since = std::chrono::steady_clock::now() - start_;
  return start_micros_ +
         static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

bool CaptureFile::put_block(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* body,
                            std::size_t body_size, const std::uint8_t* tail, std::size_t tail_size) {
  if (stop_errno_ != 0) return false;
  const std::uint64_t size = head_size + body_size + tail_size;
  // Checked before any byte is written, so a block that would cross the limit is left out whole
  // and the file ends on a block boundary: with a limit of 100 and 90 written, a 12-byte block
  // stops the capture with EFBIG.
  if (limit_bytes_ != 0 && written_ + size > limit_bytes_) {
    stop_errno_ = EFBIG;
    return false;
  }
  // Cleared first so that a failed write or flush that sets no errno is still reported, as EIO.
  errno = 0;
  const bool ok = std::fwrite(head, 1, head_size, file_) == head_size &&
                  (body_size == 0 || std::fwrite(body, 1, body_size, file_) == body_size) &&
                  (tail_size == 0 || std::fwrite(tail, 1, tail_size, file_) == tail_size) &&
                  std::fflush(file_) == 0;
  if (!ok) {
    stop_errno_ = errno != 0 ? errno : EIO;
    return false;
  }
  // Only blocks written in full are counted toward the limit.
  written_ += size;
  return true;
}

void CaptureFile::record(Direction direction, const std::uint8_t* bytes, std::uint32_t count) {
  if (count == 0 || stop_errno_ != 0) return;
  const std::uint64_t micros = micros_now();
  const std::uint32_t captured = static_cast<std::uint32_t>(kRtacHeaderSize) + count;
  // The data is padded to a multiple of 4: 5 payload bytes give captured 17 and padding 3.
  const std::uint32_t padding = (4 - captured % 4) % 4;
  // 28 bytes of block head before the data, then the data and its padding, then the 4-byte total
  // repeated at the end.
  const std::uint32_t total = 28 + captured + padding + 4;
  // Enhanced packet block up to its data, then the RTAC header.
  std::array<std::uint8_t, 28 + kRtacHeaderSize> head{};
  put_le32(&head[0], kEnhancedPacketBlock);
  put_le32(&head[4], total);
  put_le32(&head[8], 0);  // interface 0
  put_le32(&head[12], static_cast<std::uint32_t>(micros >> 32));
  put_le32(&head[16], static_cast<std::uint32_t>(micros));
  put_le32(&head[20], captured);
  put_le32(&head[24], captured);
  // The RTAC header carries the same time again, as big-endian seconds and microseconds.
  put_be32(&head[28], static_cast<std::uint32_t>(micros / 1000000u));
  put_be32(&head[32], static_cast<std::uint32_t>(micros % 1000000u));
  head[36] = direction == Direction::host_wrote ? kRtacDataTx : kRtacDataRx;
  head[37] = 0;  // control lines: not known here
  // head[38..39]: the footer, unused
  std::array<std::uint8_t, 7> tail{};
  // The trailing total goes right after the padding bytes, which stay zero; tail has room for at
  // most 3 padding bytes plus the 4-byte total.
  put_le32(&tail[padding], total);
  // A failed write is not returned here; it shows later in whole() and stop_errno().
  put_block(head.data(), head.size(), bytes, count, tail.data(), padding + 4);
}

}  // namespace focus::connection
