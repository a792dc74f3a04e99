// The two forms of port name that reach a serial device server over TCP
// instead of a port of this machine. Kept free of OS headers so that every
// build tests it.
#pragma once

#include <cstdint>
#include <string>

namespace focus::platform {

enum class NetworkScheme {
  // Not a network name: a serial port's.
  none,
  // "tcp://HOST:PORT": the protocol's bytes and nothing else.
  tcp,
  // "rfc2217://HOST:PORT": telnet with the COM port control option.
  rfc2217,
};

struct NetworkName {
  NetworkScheme scheme = NetworkScheme::none;
  // False for a name with a network prefix whose host or port is malformed.
  bool valid = false;
  // A name, a dotted IPv4 address or an IPv6 address (without brackets).
  std::string host;
  std::uint16_t port = 0;
};

// Splits `name`. HOST is a name or IPv4 address without ':', or an IPv6
// address in brackets; PORT is 1 to 65535 in decimal, nothing after it.
NetworkName parse_network_name(const char* name);

}  // namespace focus::platform
