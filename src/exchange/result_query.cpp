/*
 * Implements the two exports that hand device data back through a caller's record. Both are built
 * on await_reply. poll_result only listens, while fetch_sys_info sends the system-information
 * request and then listens for its reply. Each export runs inside recorded_exchange, which catches
 * exceptions and records the outcome unless it is FOCUS_ERR_ARG. A wait that ends without a
 * verdict becomes FOCUS_ERR_TIMEOUT.
 */
#include "result_query.h"

#include "exchange/exchange.h"
#include "protocol/command_codes.h"
#include "protocol/little_endian.h"

namespace focus::exchange {

using protocol::read_le16;

// Needs at least 3 payload bytes; the value is read from the two bytes at offset 3 only when 5 or
// more bytes are present, and is 0 otherwise.
QueryResult query_record(const protocol::Bytes& payload) {
  QueryResult record{};
  record.kind = payload[0];
  record.status = payload[1];
  record.code = payload[2];
  record.value = payload.size() >= 5 ? read_le16(payload, 3) : 0;
  return record;
}

std::int32_t poll_result(DeviceConnection& connection, QueryResult* result) {
  if (result == nullptr) {
    return FOCUS_ERR_ARG;
  }
  // Every frame of 3 or more bytes overwrites *result, even when its kind is not a result, so
  // after a timeout the record holds the last such frame. No command matching is applied, because
  // no request was sent.
  const Verdict verdict = await_reply(connection, kQueryPacing, [&](const protocol::Frame& frame) -> Verdict {
    const protocol::Bytes& p = frame.payload;
    if (p.size() < 3) {
      return std::nullopt;
    }
    *result = query_record(p);
    if (protocol::is_result_kind(p[0])) {
      return FOCUS_OK;
    }
    return std::nullopt;
  });
  return verdict.value_or(FOCUS_ERR_TIMEOUT);
}

std::int32_t fetch_sys_info(DeviceConnection& connection, SysInfo* info) {
  if (info == nullptr) {
    return FOCUS_ERR_ARG;
  }
  constexpr protocol::RequestPayload request = protocol::request_payload<protocol::kSysInfo>();
  const std::int32_t sent = send_command(connection, protocol::kSysInfo, request.bytes.data(), request.size);
  // A negative status from sending passes through unchanged, and no wait follows.
  if (sent <= 0) {
    return sent;
  }
  const Verdict verdict =
      await_reply(connection, kSysInfoPacing, [&](const protocol::Frame& frame) -> Verdict {
        const protocol::Bytes& p = frame.payload;
        // A short frame, or under command matching a frame with another command byte, is passed
        // over, so *info is written only by the frame that returns FOCUS_OK.
        if (p.size() < 15 || !may_answer(connection, frame, protocol::kSysInfo)) {
          return std::nullopt;
        }
        // The 15-byte layout has 16-bit fields at offsets 1, 7, 11 and 13 and single bytes at the
        // other offsets.
        info->info1 = p[0];
        info->info2 = read_le16(p, 1);
        info->info3 = p[3];
        info->info4 = p[4];
        info->info5 = p[5];
        info->info6 = p[6];
        info->info7 = read_le16(p, 7);
        info->info8 = p[9];
        info->info9 = p[10];
        info->info10 = read_le16(p, 11);
        info->info11 = read_le16(p, 13);
        return FOCUS_OK;
      });
  return verdict.value_or(FOCUS_ERR_TIMEOUT);
}

}  // namespace focus::exchange

extern "C" {

FOCUS_API int32_t FOCUS_CALL focus_query_result(DeviceConnection* dev, QueryResult* result) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  // Sends no request, so the record names no command.
  return focus::exchange::recorded_exchange(
      *dev, 0, [&](std::int32_t&) { return focus::exchange::poll_result(*dev, result); });
}

FOCUS_API int32_t FOCUS_CALL focus_read_sys_info(DeviceConnection* dev, SysInfo* info) {
  if (dev == nullptr) {
    return FOCUS_ERR_ARG;
  }
  return focus::exchange::recorded_exchange(*dev, focus::protocol::kSysInfo, [&](std::int32_t&) {
    return focus::exchange::fetch_sys_info(*dev, info);
  });
}

}  // extern "C"
