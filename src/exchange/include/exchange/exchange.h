// What every exchange shares: sending a request, reading replies into the
// connection's receive path, and the boundary that keeps exceptions inside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "connection/call_guard.h"
#include "connection/device_connection.h"
#include "connection/timeout_profiles.h"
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

// Judges the complete frames the connection holds, in order, until one ends
// the loop; that frame and those before it are consumed. When none does and
// the line is gone, the wait ends at once with FOCUS_ERR_NOT_OPEN, and when
// the call was cancelled, with FOCUS_ERR_CANCELLED: what arrived before
// still decides first.
template <class Judge>
Verdict judge_held_frames(DeviceConnection& connection, Judge&& judge) {
  protocol::Frame frame;
  while (connection.received.next_device_frame(frame)) {
    if (Verdict verdict = judge(frame)) {
      return verdict;
    }
  }
  if (connection::line_gone(connection)) {
    return end_on_gone_line(connection);
  }
  if (connection::cancel_requested(connection)) {
    return FOCUS_ERR_CANCELLED;
  }
  return std::nullopt;
}

// Whether `frame` may answer a request of `command` under the connection's
// reply matching: always by default, by its command byte when asked.
inline bool may_answer(const DeviceConnection& connection, const protocol::Frame& frame,
                       std::uint8_t command) {
  return connection.reply_match == connection::ReplyMatch::any || frame.command == command;
}

// Paced: the reads keep to a schedule anchored at the start, read k no
// earlier than k x sleep_ms after it, the thread sleeping until then. A read
// that came back full is followed by the next one at once without using up
// a slot, and slots that a late wake-up missed are skipped, not made up, so
// neither a busy line nor a slow scheduler moves the end. With attempts the
// first read at or past the bound is the last; with a limit the deadline is
// tested before each pass, and a pass begun before it still reads; with
// neither the clock is not read and each pass sleeps its interval. Past the
// bound, a full read is still followed by the next: what arrived in time
// may wait behind it in the driver.
template <class Judge>
Verdict await_paced(DeviceConnection& connection, const Pacing& pacing, Judge& judge) {
  platform::SerialPlatform& line = *connection.platform;
  connection::ExchangeTimeouts timeouts(connection, connection::kPollingTimeouts);
  const bool counted = pacing.attempts != 0;
  const bool limited = !counted && pacing.limit_ms != 0;
  std::uint64_t now = counted || limited ? line.tick_ms() : 0;
  const std::uint64_t deadline = now + bound_of(pacing);
  if (Verdict verdict = judge_held_frames(connection, judge)) {
    return verdict;
  }
  std::uint64_t next_read = now + pacing.sleep_ms;
  for (;;) {
    if (limited) {
      now = line.tick_ms();
      if (now >= deadline && !connection.driver_may_hold_more) {
        return std::nullopt;
      }
    }
    // The earliest moment the read can have happened.
    std::uint64_t read_at = now;
    if (!connection.driver_may_hold_more) {
      if (!counted && !limited) {
        line.pause(connection.port, pacing.sleep_ms);
      } else if (now < next_read) {
        line.pause(connection.port, static_cast<std::uint32_t>(next_read - now));
        read_at = next_read;
      }
    }
    read_into_receiver(connection, pacing.read_size);
    if (Verdict verdict = judge_held_frames(connection, judge)) {
      return verdict;
    }
    if (counted) {
      now = read_at = line.tick_ms();
      if (now >= deadline && !connection.driver_may_hold_more) {
        return std::nullopt;
      }
    }
    if (read_at >= next_read) {
      next_read += ((read_at - next_read) / pacing.sleep_ms + 1) * pacing.sleep_ms;
    }
  }
}

// Prompt: reads that block until bytes arrive or the bound is reached (at
// most kLongestPromptWait each), each followed by the judging. A read that
// comes back empty before its wait is over (it failed, or it succeeded with
// nothing, as ReadFile does on a line that hung up) is followed by a pause
// for the rest of one interval, so that no line can make the loop spin.
template <class Judge>
Verdict await_prompt(DeviceConnection& connection, const Pacing& pacing, Judge& judge) {
  platform::SerialPlatform& line = *connection.platform;
  const std::uint64_t bound = bound_of(pacing);
  const auto wait_of = [](std::uint64_t ms) {
    return connection::prompt_timeouts(static_cast<std::uint32_t>(
        ms < connection::kLongestPromptWait ? ms : connection::kLongestPromptWait));
  };
  connection::ExchangeTimeouts timeouts(connection,
                                        wait_of(bound != 0 ? bound : connection::kLongestPromptWait));
  const std::uint64_t deadline = bound != 0 ? line.tick_ms() + bound : 0;
  if (Verdict verdict = judge_held_frames(connection, judge)) {
    return verdict;
  }
  for (;;) {
    const std::uint64_t read_at = line.tick_ms();
    std::uint64_t wait_ms = connection::kLongestPromptWait;
    if (bound != 0) {
      if (read_at >= deadline) {
        return std::nullopt;
      }
      wait_ms = deadline - read_at;
    }
    timeouts.use(wait_of(wait_ms));
    const ReadOutcome read = read_into_receiver(connection, pacing.read_size);
    if (Verdict verdict = judge_held_frames(connection, judge)) {
      return verdict;
    }
    if (read.empty()) {
      const std::uint64_t now = line.tick_ms();
      const std::uint64_t waited = now - std::min(now, read_at);
      std::uint64_t pause = waited < pacing.sleep_ms ? pacing.sleep_ms - waited : 0;
      if (bound != 0) {
        pause = std::min(pause, deadline - std::min(deadline, now));
      }
      if (pause != 0) {
        line.pause(connection.port, static_cast<std::uint32_t>(pause));
      }
    }
  }
}

// The receive loop of every exchange, under the connection's wait mode: the
// frames already held are judged first, then paced or prompt reads. The
// port's timeouts are switched for the loop and set back on every way out.
// nullopt: the bound was reached without a verdict.
template <class Judge>
Verdict await_reply(DeviceConnection& connection, const Pacing& pacing, Judge&& judge) {
  return connection.wait_mode == connection::WaitMode::paced ? await_paced(connection, pacing, judge)
                                                             : await_prompt(connection, pacing, judge);
}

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
