#include "platform/network_name.h"

#include <cstring>

namespace focus::platform {

namespace {

constexpr char kTcpPrefix[] = "tcp://";
constexpr char kRfc2217Prefix[] = "rfc2217://";

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// 1 to 65535, decimal digits only, no sign, no leading zero run beyond five
// digits.
bool parse_port(const std::string& text, std::uint16_t& port) {
  // Refusing more than five characters before the loop keeps value from overflowing: the most it
  // can reach is 99999, which the range check below then rejects.
  if (text.empty() || text.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

// A host name or address: printable, no space, no slash, no '@', nothing a
// URL would give another meaning.
bool plain_host_char(char c) {
  return c > ' ' && c < 0x7F && c != '/' && c != '@' && c != '[' && c != ']' && c != '?' && c != '#';
}

}  // namespace

NetworkName parse_network_name(const char* name) {
  NetworkName parsed;
  // Every early return hands back the record with valid false; a failure after the prefix leaves
  // the scheme already set.
  if (name == nullptr) return parsed;
  const char* rest = nullptr;
  if (starts_with(name, kTcpPrefix)) {
    parsed.scheme = NetworkScheme::tcp;
    rest = name + std::strlen(kTcpPrefix);
  } else if (starts_with(name, kRfc2217Prefix)) {
    parsed.scheme = NetworkScheme::rfc2217;
    rest = name + std::strlen(kRfc2217Prefix);
  } else {
    return parsed;
  }
  const std::string text(rest);
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    // For "[::1]:23", close is 4 and text[5] is ':', so host becomes "::1" and port "23"; "[::1]"
    // with nothing after the bracket fails.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return parsed;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
      return parsed;
  } else {
    const std::size_t colon = text.find(':');
    // Exactly one colon is allowed, so an unbracketed IPv6 address such as "::1:23" is refused.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return parsed;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.empty()) return parsed;
    for (const char c : host) {
      if (!plain_host_char(c)) return parsed;
    }
  }
  if (!parse_port(port, parsed.port)) return parsed;
  // The host is stored only once the port has parsed, so a failed parse leaves it empty.
  parsed.host = host;
  parsed.valid = true;
  return parsed;
}

}  // namespace focus::platform
