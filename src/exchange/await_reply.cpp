// The receive loops: paced reads on a schedule, or prompt reads that block
// until bytes arrive.
#include <algorithm>

#include "connection/timeout_profiles.h"
#include "exchange/exchange.h"

namespace focus::exchange {

namespace {

// Judges the frames the connection holds; see await_reply().
Verdict judge_held_frames(DeviceConnection& connection, JudgeRef judge) {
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

// Paced: the reads keep to a schedule anchored at the start, read k no
// earlier than k x sleep_ms after it, the thread sleeping until then. A read
// that came back full is followed by the next one at once without using up
// a slot, and slots that a late wake-up missed are skipped, not made up, so
// neither a busy line nor a slow scheduler moves the end. After a number of
// reads, the first read at or past the bound is the last; at a deadline, the
// deadline is tested before each pass, and a pass begun before it still
// reads; without a bound the clock is not read and each pass sleeps its
// interval. Past the bound, a full read is still followed by the next: what
// arrived in time may wait behind it in the driver.
Verdict await_paced(DeviceConnection& connection, const Pacing& pacing, JudgeRef judge) {
  platform::SerialPlatform& line = *connection.platform;
  connection::ExchangeTimeouts timeouts(connection, connection::kPollingTimeouts);
  const bool counted = pacing.end == Pacing::End::after_reads;
  const bool limited = pacing.end == Pacing::End::at_deadline;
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
Verdict await_prompt(DeviceConnection& connection, const Pacing& pacing, JudgeRef judge) {
  platform::SerialPlatform& line = *connection.platform;
  const bool bounded = pacing.end != Pacing::End::never;
  const std::uint64_t bound = bound_of(pacing);
  const auto wait_of = [](std::uint64_t ms) {
    return connection::prompt_timeouts(static_cast<std::uint32_t>(
        ms < connection::kLongestPromptWait ? ms : connection::kLongestPromptWait));
  };
  connection::ExchangeTimeouts timeouts(connection,
                                        wait_of(bounded ? bound : connection::kLongestPromptWait));
  const std::uint64_t deadline = bounded ? line.tick_ms() + bound : 0;
  if (Verdict verdict = judge_held_frames(connection, judge)) {
    return verdict;
  }
  for (;;) {
    const std::uint64_t read_at = line.tick_ms();
    std::uint64_t wait_ms = connection::kLongestPromptWait;
    if (bounded) {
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
      if (bounded) {
        pause = std::min(pause, deadline - std::min(deadline, now));
      }
      if (pause != 0) {
        line.pause(connection.port, static_cast<std::uint32_t>(pause));
      }
    }
  }
}

}  // namespace

Verdict await_reply(DeviceConnection& connection, const Pacing& pacing, JudgeRef judge) {
  return connection.wait_mode == connection::WaitMode::paced ? await_paced(connection, pacing, judge)
                                                             : await_prompt(connection, pacing, judge);
}

}  // namespace focus::exchange
