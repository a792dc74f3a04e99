// The operating system's TCP sockets and clock, as the network line uses
// them: non-blocking sockets waited on with a bound. One implementation per
// system (posix_socket.cpp, win32_socket.cpp); codes are the system's own
// (errno values, or Winsock's on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/network_line.h"
#include "wake.h"

namespace focus::platform::sockets {

using platform::Wake;

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// The failures focus_init() names, as this system's codes.
enum class Failure { refused, timed_out, unknown_host, invalid_name, closed, protocol };
int code_of(Failure failure);
// Leaves `code` where the host looks for the reason of a failed open: errno,
// and on Windows GetLastError() with errno the matching POSIX value.
void report(int code);

// Winsock's reference count (WSAStartup / WSACleanup); nothing elsewhere.
bool start(int& code);
void stop();

// Whether `host` is a numeric IPv4 or IPv6 address (no lookup needed).
bool is_numeric(const std::string& host);
// The system's name lookup (getaddrinfo), blocking, as numeric addresses.
ResolveOutcome resolve(const std::string& host);

// A non-blocking TCP connection to the numeric `address`, with
// TCP_NODELAY, not inherited by child processes; waits for it until
// `deadline_ms` (steady clock). kNoSocket with `code` on failure.
Socket connect_to(const std::string& address, std::uint16_t port, std::uint64_t deadline_ms, int& code);

// > 0: bytes taken; 0: none without blocking; < 0: the line is gone (the
// peer closed it, reset it, or another failure), with `code` (a peer's
// orderly close reads as a reset).
long send_some(Socket socket, const std::uint8_t* data, std::size_t size, int& code);
long receive_some(Socket socket, std::uint8_t* buffer, std::size_t size, int& code);
// Waits up to `wait_ms` until the socket can be read (or written), or has
// failed: true when it is worth trying.
bool wait_ready(Socket socket, bool for_writing, std::uint32_t wait_ms);
// Closes at once, without lingering over unsent bytes.
void close(Socket socket);

// Keeps the library that holds this code loaded until the process ends:
// an abandoned name lookup's thread still runs the library's code when its
// lookup returns, after a host may have unloaded the library. Best effort:
// nothing happens where the system cannot promise it.
void keep_library_loaded();

std::uint64_t now_ms();
void sleep_ms(std::uint32_t ms);
// Sleeps `ms`, or less when the peer closes or resets the connection
// meanwhile (where the system can wait for that alone: Linux), so that a
// paced wait learns of a line that went at once rather than one interval
// later. Bytes arriving do not end it.
void sleep_watching(Socket socket, std::uint32_t ms);

// wait_ready for reading that a raised wake also ends: true when it did
// (the wake is then consumed).
bool wait_readable_or_woken(Socket socket, std::uint32_t wait_ms, const Wake& wake);
// sleep_watching that a raised wake also ends: true when it did.
bool sleep_watching_or_woken(Socket socket, std::uint32_t ms, const Wake& wake);

}  // namespace focus::platform::sockets
