// Which names are network names, and how they split.
#include "platform/network_name.h"

#include <gtest/gtest.h>

namespace focus::platform {
namespace {

// The name to parse, the scheme it must be recognised as, whether it splits, and the host and port
// expected only when it splits.
struct NameCase {
  const char* name;
  NetworkScheme scheme;
  bool valid;
  const char* host;
  std::uint16_t port;
};

const NameCase kNames[] = {
    {"/dev/ttyUSB0", NetworkScheme::none, false, "", 0},
    {"COM3", NetworkScheme::none, false, "", 0},
    {"\\\\.\\COM12", NetworkScheme::none, false, "", 0},
    {"TCP://127.0.0.1:4001", NetworkScheme::none, false, "", 0},  // the prefix is lower case
    {"socket://127.0.0.1:4001", NetworkScheme::none, false, "", 0},
    {"tcp://127.0.0.1:4001", NetworkScheme::tcp, true, "127.0.0.1", 4001},
    {"tcp://localhost:1", NetworkScheme::tcp, true, "localhost", 1},
    {"tcp://device-server.example:65535", NetworkScheme::tcp, true, "device-server.example", 65535},
    {"rfc2217://[::1]:2217", NetworkScheme::rfc2217, true, "::1", 2217},
    {"rfc2217://[fe80::1%eth0]:2217", NetworkScheme::rfc2217, false, "", 0},
    {"tcp://127.0.0.1", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:", NetworkScheme::tcp, false, "", 0},
    {"tcp://:4001", NetworkScheme::tcp, false, "", 0},
    {"tcp://", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:0", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:65536", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:99999999999", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:-1", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:+80", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:4001/", NetworkScheme::tcp, false, "", 0},
    {"tcp://127.0.0.1:4001 ", NetworkScheme::tcp, false, "", 0},
    {"tcp://::1:4001", NetworkScheme::tcp, false, "", 0},
    {"tcp://[::1]4001", NetworkScheme::tcp, false, "", 0},
    {"tcp://[::1:4001", NetworkScheme::tcp, false, "", 0},
    {"tcp://[]:4001", NetworkScheme::tcp, false, "", 0},
    {"tcp://user@host:4001", NetworkScheme::tcp, false, "", 0},
    {"tcp://a b:4001", NetworkScheme::tcp, false, "", 0},
    {"rfc2217://host/path:4001", NetworkScheme::rfc2217, false, "", 0},
};

TEST(NetworkName, SplitsWhatItShouldAndRefusesTheRest) {
  // Host and port are checked only for valid names, since the table pins nothing for invalid ones.
  for (const NameCase& c : kNames) {
    const NetworkName parsed = parse_network_name(c.name);
    EXPECT_EQ(parsed.scheme, c.scheme) << c.name;
    EXPECT_EQ(parsed.valid, c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(parsed.host, c.host) << c.name;
      EXPECT_EQ(parsed.port, c.port) << c.name;
    }
  }
  // A null name parses as no network name instead of failing.
  EXPECT_EQ(parse_network_name(nullptr).scheme, NetworkScheme::none);
}

}  // namespace
}  // namespace focus::platform
