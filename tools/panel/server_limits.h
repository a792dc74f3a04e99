// What one connection, and all of them together, may take of the panel:
// small enough that no program or page on this machine can swell the
// process that holds the device or keep its calls waiting.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace focus::ctl::panel {

// The request line and the headers together; more gets 431.
inline constexpr std::uint32_t kHeaderLimit = 8 * 1024;
// A body (a call is a few dozen bytes); more, declared or sent, gets 413.
inline constexpr std::uint64_t kBodyLimit = 64 * 1024;
// The reads of one connection keep at most this much at a time.
inline constexpr std::size_t kReadBufferLimit = 16 * 1024;
// Open event streams; the next page gets 503.
inline constexpr std::size_t kMaxEventStreams = 8;
// Open connections; more are closed as they come.
inline constexpr std::size_t kMaxConnections = 256;
// Calls waiting for the device; more get 503.
inline constexpr std::size_t kMaxWaitingCalls = 32;
// Requests on one keep-alive connection.
inline constexpr unsigned kMaxRequestsPerConnection = 100;

// A request's head, from the connection's start or the end of the last
// answer (the keep-alive wait) to its last header.
inline constexpr std::chrono::seconds kHeaderTimeout{5};
// The body, once the head has been accepted.
inline constexpr std::chrono::seconds kBodyTimeout{5};
// One write: an answer, or a batch of events to a page.
inline constexpr std::chrono::seconds kWriteTimeout{10};
// An event stream's comment line when there is nothing to send, which
// shows a page that has gone.
inline constexpr std::chrono::seconds kHeartbeat{15};
// After a refusal, what the client still sends is read and dropped, never
// parsed, for at most this long and this much before the connection
// closes: closing with unread bytes would reset it and lose the answer.
inline constexpr std::chrono::milliseconds kLingerTime{1000};
inline constexpr std::size_t kLingerBytes = 1024 * 1024;

}  // namespace focus::ctl::panel
