// A capture of a connection's line (focus_set_capture): every write and read
// as a pcapng packet of link type LINKTYPE_RTAC_SERIAL (250), whose 12-byte
// header carries the direction (its event type) and the time in µs.
// Each packet is written and flushed as it comes, so memory stays bounded
// and a crash loses at most the packet being written.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace focus::connection {

class CaptureFile {
 public:
  // Which way the bytes went.
  enum class Direction { host_wrote, host_read };

  // Creates (or empties) `path` and writes the file's header. Null when the
  // file cannot be made; errno then holds the system's reason.
  // `limit_bytes` 0: no limit.
  static CaptureFile* create(const char* path, std::uint64_t limit_bytes);
  ~CaptureFile();
  CaptureFile(const CaptureFile&) = delete;
  CaptureFile& operator=(const CaptureFile&) = delete;

  void record(Direction direction, const std::uint8_t* bytes, std::uint32_t count);

  // Whether every packet so far was written; when not, `stop_errno()` says
  // why (EFBIG: the limit was reached) and nothing more is written.
  bool whole() const { return stop_errno_ == 0; }
  int stop_errno() const { return stop_errno_; }

 private:
  CaptureFile(std::FILE* file, std::uint64_t limit_bytes);
  bool put_block(const std::uint8_t* head, std::size_t head_size, const std::uint8_t* body,
                 std::size_t body_size, const std::uint8_t* tail, std::size_t tail_size);
  std::uint64_t micros_now() const;

  std::FILE* file_;
  std::uint64_t limit_bytes_;
  std::uint64_t written_ = 0;
  int stop_errno_ = 0;
  // The wall time when the capture began, and a steady clock from then on:
  // timestamps never go back when the system's clock is set.
  std::uint64_t start_micros_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace focus::connection
