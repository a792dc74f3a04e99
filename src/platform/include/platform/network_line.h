// A serial device server's port reached over TCP, as a line of its own per
// connection: "tcp://HOST:PORT" (raw) or "rfc2217://HOST:PORT". It honours
// the library's timeout records as the POSIX serial line does (a read
// returns at once, or with the first bytes within T), so the exchanges
// above it drive it as they drive a serial port.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_platform.h"

namespace focus::platform {

// What a name lookup found.
struct ResolveOutcome {
  enum Status { found, unknown_host, failed };
  Status status = failed;
  // Numeric addresses, in the order to try them.
  std::vector<std::string> addresses;
  // The system's code, for `failed`.
  int code = 0;
};
// A name lookup; the system's (getaddrinfo) unless a test gives one.
using Resolver = std::function<ResolveOutcome(const std::string& host)>;

struct NetworkOptions {
  // Empty: the system's.
  Resolver resolver;
  // The whole open: lookup, connect and negotiation (FOCUS_NETWORK_OPEN_BOUND_MS).
  std::uint32_t open_bound_ms = 5000;
  // How long an RFC 2217 open waits for the server's answers to each of its
  // two rounds of requests.
  std::uint32_t answer_wait_ms = 1000;
};

// A line for a "tcp://" or "rfc2217://" name, not yet open (its open_port()
// connects); null for any other name. A malformed network name still gets
// a line, whose open fails with the invalid-name code.
std::unique_ptr<SerialPlatform> network_line_for(const char* name, NetworkOptions options = {});

}  // namespace focus::platform
