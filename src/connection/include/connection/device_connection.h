// The record behind a connection handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "connection/traced_line.h"
#include "focus.h"
#include "platform/serial_platform.h"
#include "protocol/frame_receiver.h"

namespace focus::connection {

// How an exchange waits for its reply (focus_set_wait_mode).
enum class WaitMode {
  // Sleeps a fixed interval before each read, as each exchange describes.
  paced,
  // Blocks in the read until bytes arrive or the exchange's bound is reached.
  prompt,
};

// Which replies may decide an exchange (focus_set_reply_match).
enum class ReplyMatch {
  // By kind, status and length alone.
  any,
  // And only with the request's command byte.
  command,
};

}  // namespace focus::connection

// Global, so that the public header's opaque `struct DeviceConnection` names it.
struct DeviceConnection {
  explicit DeviceConnection(focus::platform::SerialPlatform& line) : platform(&line), traced(line) {}

  // The line this connection's name chose when it is its own (a network
  // line); null for the system's serial line, which all serial connections
  // share.
  std::unique_ptr<focus::platform::SerialPlatform> own_line;
  focus::platform::PortHandle port = focus::platform::kInvalidPort;
  // The last error message, replaced whole; storage is reserved when the
  // connection is made, so storing a message never allocates.
  std::string error_text;
  // Every platform call goes through this: the backend itself, or `traced`
  // while the host has set a trace (focus_set_trace).
  focus::platform::SerialPlatform* platform;
  focus::connection::TracedLine traced;
  // Bytes read from the port and not yet consumed by an exchange.
  focus::protocol::FrameReceiver received;
  // The last read filled all it asked for: the driver may hold more, so the
  // next read comes without the sleep. Cleared when the driver is purged.
  bool driver_may_hold_more = false;
  focus::connection::WaitMode wait_mode = focus::connection::WaitMode::paced;
  focus::connection::ReplyMatch reply_match = focus::connection::ReplyMatch::any;
  // The outcome of the last call that sent or collected (focus_last_failure).
  FocusFailure last_failure{FOCUS_OK, -1, 0};
  // The call in progress (call_guard.h): its number, 0 between calls; the
  // number of the call a focus_cancel ended; the last number given.
  std::atomic<std::uint32_t> call_in_progress{0};
  std::atomic<std::uint32_t> cancelled_call{0};
  std::uint32_t last_call_number = 0;
  // focus_close waits here for a call on another thread to leave.
  std::mutex call_left_lock;
  std::condition_variable call_left;
};

namespace focus::connection {

// Room reserved for messages, terminating NUL included.
inline constexpr std::size_t kMessageCapacity = 128;

// focus_init on a given platform: opens `name` exclusively, sets 115200 8N1
// and the standing timeouts. Null when the name is null, memory is short,
// the open fails or what opened is no serial line (its line settings cannot
// be read); the system's reason then stays in errno / GetLastError().
DeviceConnection* open_connection(platform::SerialPlatform& line, const char* name);

// focus_init: a "tcp://" or "rfc2217://" name gets a network line of its
// own, any other the system's serial line; then open_connection().
DeviceConnection* open_named_connection(const char* name);

// The message of FOCUS_ERR_NOT_OPEN: a port never opened or a line that is
// gone (focus_line_error() tells which system code ended it).
inline constexpr char kNotOpenMessage[] = "串口未打开";

// Whether the connection's line is gone (line_error()).
bool line_gone(const DeviceConnection& connection);

// focus_close: closes the port (sending nothing) and releases the record.
void close_connection(DeviceConnection* connection);

// Replaces the connection's message.
void set_error(DeviceConnection& connection, const char* message);

}  // namespace focus::connection
