// The two exchanges that hand device data back in a caller's record.
#pragma once

#include <cstdint>

#include "connection/device_connection.h"
#include "focus.h"
#include "protocol/frame.h"

namespace focus::exchange {

// The record of a reply frame with at least 3 payload bytes, as
// focus_query_result() hands it back.
QueryResult query_record(const protocol::Bytes& payload);

// Collects the next focus or range result: what the connection holds, then
// what arrives within kQueryPacing. Sends nothing. Every reply of
// at least 3 payload bytes met on the way is written into *result.
std::int32_t poll_result(DeviceConnection& connection, QueryResult* result);

// Sends 0xF5 and takes the first reply of at least 15 payload bytes within
// kSysInfoPacing; *info is written only on FOCUS_OK.
std::int32_t fetch_sys_info(DeviceConnection& connection, SysInfo* info);

}  // namespace focus::exchange
