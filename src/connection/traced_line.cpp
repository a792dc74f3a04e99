/*
 * Puts a tracing layer between a connection and its serial backend: each call goes to the backend
 * first, then its outcome goes to the host's trace callback and, for reads and writes, its bytes
 * go to the capture file. Opening and configuring the line pass straight through. Timeouts go out
 * as a 20-byte record and sleeps as their 4-byte length. The two exports set the callback or the
 * capture, then point the connection's platform at this layer while either is set and at the
 * backend otherwise, so that call order decides which object every later call reaches.
 */
#include "connection/traced_line.h"

#include <array>
#include <cerrno>
#include <memory>

#include "connection/device_connection.h"

namespace focus::connection {

namespace {

// A 32-bit value as the trace hands it over: 4 bytes, low byte first.
void put_le32(std::uint8_t* out, std::uint32_t value) {
  // For example, 500 (0x1F4) becomes the bytes F4 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void TracedLine::report(std::uint32_t event, const std::uint8_t* bytes, std::uint32_t count) {
  if (callback_ == nullptr) return;
  // An empty outcome hands the callback a null pointer, never a pointer to zero bytes; the time
  // stamp comes straight from the backend's clock.
  callback_(user_, event, count == 0 ? nullptr : bytes, count, backend_->tick_ms());
}

void TracedLine::report_timeouts(std::uint32_t event, const platform::SerialTimeouts& timeouts) {
  // Five fields of 4 bytes each, in the order read interval, read multiplier, read constant, write
  // multiplier, write constant.
  std::array<std::uint8_t, 20> record{};
  put_le32(&record[0], timeouts.read_interval);
  put_le32(&record[4], timeouts.read_total_multiplier);
  put_le32(&record[8], timeouts.read_total_constant);
  put_le32(&record[12], timeouts.write_total_multiplier);
  put_le32(&record[16], timeouts.write_total_constant);
  report(event, record.data(), static_cast<std::uint32_t>(record.size()));
}

// A trace is set on an open connection, so opening and configuring the
// line are never traced; these pass straight through.
platform::PortHandle TracedLine::open_port(const char* name) {
  return backend_->open_port(name);
}

bool TracedLine::get_line_settings(platform::PortHandle port, platform::LineSettings& settings) {
  return backend_->get_line_settings(port, settings);
}

bool TracedLine::set_line_settings(platform::PortHandle port, const platform::LineSettings& settings) {
  return backend_->set_line_settings(port, settings);
}

bool TracedLine::get_timeouts(platform::PortHandle port, platform::SerialTimeouts& timeouts) {
  const bool ok = backend_->get_timeouts(port, timeouts);
  if (ok) {
    report_timeouts(FOCUS_TRACE_GET_TIMEOUTS, timeouts);
  } else {
    // On failure the struct may hold nothing the backend set, so the event goes out with no bytes.
    report(FOCUS_TRACE_GET_TIMEOUTS, nullptr, 0);
  }
  return ok;
}

bool TracedLine::set_timeouts(platform::PortHandle port, const platform::SerialTimeouts& timeouts) {
  const bool ok = backend_->set_timeouts(port, timeouts);
  // Reported whether or not the set succeeded, and as the backend's driver_timeouts() renders the
  // profile rather than the profile as passed.
  report_timeouts(FOCUS_TRACE_TIMEOUTS, backend_->driver_timeouts(timeouts));
  return ok;
}

bool TracedLine::purge_received(platform::PortHandle port) {
  const bool ok = backend_->purge_received(port);
  report(FOCUS_TRACE_PURGE, nullptr, 0);
  return ok;
}

bool TracedLine::read(platform::PortHandle port, std::uint8_t* buffer, std::uint32_t size,
                      std::uint32_t& count) {
  const bool ok = backend_->read(port, buffer, size, count);
  // A read that brought nothing is not reported, whether it failed or not; one that failed after
  // bringing bytes still hands them on.
  if (count > 0) {
    // The count is capped at the buffer's size, so neither the capture nor the callback reads past
    // what the caller gave.
    const std::uint32_t got = count < size ? count : size;
    if (capture_) capture_->record(CaptureFile::Direction::host_read, buffer, got);
    report(FOCUS_TRACE_READ, buffer, got);
  }
  return ok;
}

bool TracedLine::write(platform::PortHandle port, const std::uint8_t* data, std::uint32_t size,
                       std::uint32_t& written) {
  const bool ok = backend_->write(port, data, size, written);
  // Every write is reported, even one that took 0 bytes, and then with no bytes.
  const std::uint32_t took = written < size ? written : size;
  if (capture_) capture_->record(CaptureFile::Direction::host_wrote, data, took);
  report(FOCUS_TRACE_WRITE, data, took);
  return ok;
}

bool TracedLine::close_port(platform::PortHandle port) {
  const bool ok = backend_->close_port(port);
  report(FOCUS_TRACE_CLOSE, nullptr, 0);
  return ok;
}

void TracedLine::sleep_ms(std::uint32_t ms) {
  backend_->sleep_ms(ms);
  std::uint8_t bytes[4];
  put_le32(bytes, ms);
  report(FOCUS_TRACE_SLEEP, bytes, sizeof bytes);
}

// Traced as the sleep it stands for; a pause a wake cut short reports the
// time asked for, as a sleep does.
void TracedLine::pause(platform::PortHandle port, std::uint32_t ms) {
  backend_->pause(port, ms);
  std::uint8_t bytes[4];
  put_le32(bytes, ms);
  report(FOCUS_TRACE_SLEEP, bytes, sizeof bytes);
}

std::uint64_t TracedLine::tick_ms() {
  return backend_->tick_ms();
}

}  // namespace focus::connection

extern "C" FOCUS_API int32_t FOCUS_CALL focus_set_trace(DeviceConnection* dev, focus_trace_fn fn,
                                                        void* user) {
  if (dev == nullptr) return FOCUS_ERR_ARG;
  dev->traced.set_callback(fn, user);
  dev->platform = dev->traced.active() ? &dev->traced : &dev->traced.backend();
  return FOCUS_OK;
}

extern "C" FOCUS_API int32_t FOCUS_CALL focus_set_capture(DeviceConnection* dev, const char* path,
                                                          uint64_t limit_bytes) {
  using focus::connection::CaptureFile;
  if (dev == nullptr) return FOCUS_ERR_ARG;
  int32_t status = FOCUS_OK;
  int reason = 0;
  const CaptureFile* previous = dev->traced.capture();
  // Turning the capture off while the current file is not whole returns FOCUS_ERR_WRITE with the
  // error that stopped it, so the caller learns the file is incomplete.
  if (path == nullptr && previous != nullptr && !previous->whole()) {
    status = FOCUS_ERR_WRITE;
    reason = previous->stop_errno();
  }
  // The old capture is closed before a new one is created.
  dev->traced.set_capture(nullptr);
  if (path != nullptr) {
    std::unique_ptr<CaptureFile> capture(CaptureFile::create(path, limit_bytes));
    if (!capture) {
      // Taken at once, before later calls can change errno.
      reason = errno;
      status = FOCUS_ERR_WRITE;
    }
    // Set even when creation failed: the connection is then left with no capture, and tracing goes
    // on if a callback is set.
    dev->traced.set_capture(std::move(capture));
  }
  dev->platform = dev->traced.active() ? &dev->traced : &dev->traced.backend();
  // Set last, because closing a capture file may change errno; with no failure, errno is left as
  // it was.
  if (reason != 0) errno = reason;
  return status;
}
