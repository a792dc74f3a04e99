// What every exchange shares: sending a request, reading replies into the
// connection's receive path, and the boundary that keeps exceptions inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>

#include "connection/call_guard.h"
#include "connection/device_connection.h"
#include "exchange/wait_policy.h"
#include "focus.h"
#include "protocol/frame.h"

namespace focus::exchange {

// Clears what the connection and the driver hold, then writes one request
// under the standing timeouts. Returns the bytes written (the whole frame),
// FOCUS_ERR_NOT_OPEN with "串口未打开" when the port is not open or the line
// is gone (before or while writing; nothing is written to a line known to
// be gone), or FOCUS_ERR_WRITE with "串口写入失败" when the port took fewer
// bytes than the frame.
std::int32_t send_command(DeviceConnection& connection, std::uint8_t command, const std::uint8_t* payload,
                          std::size_t size);

// What one read brought: whether it succeeded, and the bytes it took.
struct ReadOutcome {
  bool succeeded = false;
  std::uint32_t bytes = 0;

  bool empty() const { return !succeeded || bytes == 0; }
};

// One read of up to `max_bytes` into the connection's receive path. A failed
// read adds nothing. Notes whether the read filled all it asked for.
ReadOutcome read_into_receiver(DeviceConnection& connection, std::uint32_t max_bytes);

// A receive loop's test of one device frame: a status ends the loop,
// nullopt passes the frame over.
using Verdict = std::optional<std::int32_t>;

// Ends a wait on a line that is gone: FOCUS_ERR_NOT_OPEN with its message.
std::int32_t end_on_gone_line(DeviceConnection& connection);

// A receive loop's judge of one device frame, borrowed for the loop: a
// status ends the loop, nullopt passes the frame over.
class JudgeRef {
 public:
  template <class Judge>
  requires(!std::is_same_v<std::remove_cvref_t<Judge>, JudgeRef>)
      JudgeRef(Judge&& judge)  // NOLINT(google-explicit-constructor): a lambda is passed as it is
      : judge_(static_cast<const void*>(std::addressof(judge))),
        call_([](const void* judge, const protocol::Frame& frame) {
          return Verdict{(*static_cast<const std::remove_reference_t<Judge>*>(judge))(frame)};
        }) {}

  Verdict operator()(const protocol::Frame& frame) const { return call_(judge_, frame); }

 private:
  const void* judge_;
  Verdict (*call_)(const void*, const protocol::Frame&);
};

// Whether `frame` may answer a request of `command` under the connection's
// reply matching: always by default, by its command byte when asked.
inline bool may_answer(const DeviceConnection& connection, const protocol::Frame& frame,
                       std::uint8_t command) {
  return connection.reply_match == connection::ReplyMatch::any || frame.command == command;
}

// The receive loop of every exchange, under the connection's wait mode:
// the frames already held are judged first, in order, until one ends the
// loop (that frame and those before it are consumed), then paced or prompt
// reads, each followed by the judging. When no frame decides and the line
// is gone, the wait ends at once with FOCUS_ERR_NOT_OPEN, and when the call
// was cancelled, with FOCUS_ERR_CANCELLED: what arrived before still decides
// first. The port's timeouts are switched for the loop and set back on
// every way out. nullopt: the bound was reached without a verdict.
Verdict await_reply(DeviceConnection& connection, const Pacing& pacing, JudgeRef judge);

// Runs an export's body; no exception leaves the library.
template <class Body>
std::int32_t at_boundary(Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return FOCUS_ERR_NO_MEMORY;
  }
}

// Runs the body of an export that sends or collects, and notes its outcome
// in the connection's failure record. The body returns the status and may
// set the device's error code from a failed completion; FOCUS_ERR_ARG means
// it sent nothing, so the record keeps the call before.
template <class Body>
std::int32_t recorded_exchange(DeviceConnection& connection, std::uint8_t command, Body&& body) noexcept {
  // Left last: focus_close may release the connection once it is gone.
  connection::CallGuard call(connection);
  std::int32_t device_code = -1;
  const std::int32_t status = at_boundary([&] { return body(device_code); });
  if (status != FOCUS_ERR_ARG) {
    connection.last_failure = FocusFailure{status, status == FOCUS_ERR_DEVICE ? device_code : -1, command};
  }
  return status;
}

}  // namespace focus::exchange
