/*
 * Runs the single focus, whose outcome arrives later in a result frame rather than in an
 * acknowledgement. run_single_focus sends the request, then passes frames to a judge that records
 * its finding in the shared locals outcome and completion. After the wait, that outcome is mapped
 * to a status, and the connection's error text is set on failure. single_focus_call wraps the run
 * in recorded_exchange and hands the completion to the caller and the recorded device code.
 */
#include "single_focus.h"

#include <cstdio>

#include "exchange/exchange.h"
#include "protocol/command_codes.h"
#include "result_query.h"

namespace focus::exchange {

namespace {

// waiting is the starting state; timed_out is set when await_reply returns no verdict.
enum class Outcome { waiting, succeeded, failed, refused, timed_out };

}  // namespace

SingleFocusEnd run_single_focus(DeviceConnection& connection, std::uint32_t timeout_ms) {
  constexpr protocol::RequestPayload request = protocol::request_payload<protocol::kSingleFocus>();
  const std::int32_t sent =
      send_command(connection, protocol::kSingleFocus, request.bytes.data(), request.size);
  if (sent <= 0) {
    return {sent, std::nullopt};
  }

  Outcome outcome = Outcome::waiting;
  std::optional<QueryResult> completion;
  // This returns only FOCUS_OK, which ends the wait, or nullopt, which keeps it going; the real
  // outcome is carried by the captured outcome and completion.
  const auto judge = [&](const protocol::Frame& frame) -> Verdict {
    if (frame.payload.size() < 3 || !may_answer(connection, frame, protocol::kSingleFocus)) {
      return std::nullopt;
    }
    const std::uint8_t kind = frame.payload[0];
    const std::uint8_t status = frame.payload[1];
    if (kind == protocol::kFocusResult) {
      // The record is also kept on device failure, so a failed focus still reports the device's
      // code.
      completion = query_record(frame.payload);
      outcome = status == protocol::kStatusAccepted ? Outcome::succeeded : Outcome::failed;
      return FOCUS_OK;
    }
    // An acknowledgement with any nonzero status is ignored, and the wait goes on for the result
    // frame.
    if (kind == protocol::kAcknowledgement && status == 0) {
      outcome = Outcome::refused;
      return FOCUS_OK;
    }
    return std::nullopt;
  };

  const Verdict verdict = await_reply(connection, single_focus_pacing(timeout_ms), judge);
  // A line that went or a cancel ends the run with its own status.
  if (verdict && *verdict != FOCUS_OK) {
    // The judge never returns a non-OK verdict, so such a verdict comes from await_reply itself.
    return {*verdict, std::nullopt};
  }
  if (!verdict) {
    outcome = Outcome::timed_out;
  }

  switch (outcome) {
    case Outcome::succeeded: return {FOCUS_OK, completion};
    case Outcome::failed: {
      char message[96];
      std::snprintf(message, sizeof message, "单次对焦失败，设备错误码:%u",
                    static_cast<unsigned>(completion->code));
      connection::set_error(connection, message);
      return {FOCUS_ERR_DEVICE, completion};
    }
    case Outcome::refused:
      connection::set_error(connection, "单次对焦被设备拒绝");
      return {FOCUS_ERR_DEVICE, std::nullopt};
    // waiting cannot meet FOCUS_OK, since the judge sets outcome first; both cases take the
    // timeout message.
    case Outcome::waiting:
    case Outcome::timed_out: break;
  }
  connection::set_error(connection, "单次对焦等待超时");
  return {FOCUS_ERR_TIMEOUT, std::nullopt};
}

namespace {

// Both single-focus exports: the exchange, its outcome recorded, and the
// deciding completion copied to `result` when the caller asked for it.
std::int32_t single_focus_call(DeviceConnection& connection, std::uint32_t timeout_ms, QueryResult* result) {
  return recorded_exchange(connection, protocol::kSingleFocus, [&](std::int32_t& device_code) {
    const SingleFocusEnd end = run_single_focus(connection, timeout_ms);
    // device_code is set only when a result frame decided the run; refusals and timeouts leave it
    // unchanged.
    if (end.completion) {
      if (result != nullptr) {
        *result = *end.completion;
      }
      device_code = end.completion->code;
    }
    return end.status;
  });
}

}  // namespace
}  // namespace focus::exchange

extern "C" {

FOCUS_API int32_t FOCUS_CALL focus_single_focus(DeviceConnection* dev) {
  return focus_single_focus_timeout(dev, focus::exchange::kDefaultSingleFocusLimitMs);
}

FOCUS_API int32_t FOCUS_CALL focus_single_focus_timeout(DeviceConnection* dev, uint32_t timeout_ms) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  return focus::exchange::single_focus_call(*dev, timeout_ms, nullptr);
}

FOCUS_API int32_t FOCUS_CALL focus_single_focus_result(DeviceConnection* dev, uint32_t timeout_ms,
                                                       QueryResult* result) {
  // Unlike focus_single_focus_timeout, this export requires a result destination.
  if (dev == nullptr || result == nullptr) {
    return FOCUS_ERR_ARG;
  }
  return focus::exchange::single_focus_call(*dev, timeout_ms, result);
}

}  // extern "C"
