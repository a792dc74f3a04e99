/*
 * Parses the --listen text into a host and a port without asking the network anything: the port is
 * whatever follows the last colon, a bare number gets the loopback default host, and a bracketed
 * host loses its brackets.
 */
#include "listen_address.h"

#include <charconv>

namespace focus::sim {

namespace {

std::optional<std::uint16_t> parse_port(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value);
  // A sign, spaces or trailing text ("4001x") leave stop short of end and are refused.
  if (text.empty() || failure != std::errc{} || stop != end || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(const std::string& text) {
  // The last colon, so the colons inside "[::1]:4001" stay in the host and it becomes "::1".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    const std::optional<std::uint16_t> port = parse_port(text);
    if (!port) return std::nullopt;
    return ListenAddress{kDefaultListenHost, *port};
  }
  std::string host = text.substr(0, colon);
  const std::optional<std::uint16_t> port = parse_port(text.substr(colon + 1));
  if (!port || host.empty()) return std::nullopt;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    host = host.substr(1, host.size() - 2);
  } else if (host.find_first_of(":[]") != std::string::npos) {
    return std::nullopt;  // an IPv6 address needs its brackets, or its port is ambiguous
  }
  return ListenAddress{host, *port};
}

}  // namespace focus::sim
