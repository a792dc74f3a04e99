// Where focus-sim --listen serves: "[HOST:]PORT", read without asking the
// network anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace focus::sim {

struct ListenAddress {
  std::string host;        // a name, an IPv4 address or an IPv6 address (without its brackets)
  std::uint16_t port = 0;  // 0: the system picks a free one
};

// The host --listen PORT serves on: loopback only, so that nothing beyond
// this machine reaches a simulator the user did not open up.
inline constexpr const char* kDefaultListenHost = "127.0.0.1";

// "4001", "0.0.0.0:4001", "localhost:0", "[::1]:4001"; nullopt for
// anything else (no port, a port beyond 65535, an empty host, an IPv6
// address without brackets).
std::optional<ListenAddress> parse_listen_address(const std::string& text);

}  // namespace focus::sim
