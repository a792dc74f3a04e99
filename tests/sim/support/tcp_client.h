// A plain TCP client for the tests of served TCP lines: connects to a
// tcp:// or rfc2217:// address on loopback and reads what comes back,
// each wait bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace focus::testing {

using ByteString = std::vector<std::uint8_t>;

// "127.0.0.1" and 4001 from "tcp://127.0.0.1:4001" (or rfc2217://); nullopt
// for anything but an IPv4 loopback address with a port.
struct LoopbackAddress {
  std::string host;
  std::uint16_t port = 0;
};
std::optional<LoopbackAddress> loopback_address(const std::string& url);

class TcpClient {
 public:
  // Connects to `url`; check connected(). A refused connection leaves the
  // reason in error().
  explicit TcpClient(const std::string& url);
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  int error() const { return error_; }

  bool send(const ByteString& bytes);
  // What arrives until `enough` holds for everything read so far, the peer
  // ends the connection, or `limit` passes; all of it.
  template <class Enough>
  ByteString read_until(Enough enough, std::chrono::milliseconds limit);
  // Whether the peer ended the connection (an orderly end or a reset)
  // within `limit`, reading and dropping what comes before.
  bool ends_within(std::chrono::milliseconds limit);

 private:
  // What one wait of at most `limit` brings; empty at the end or at the
  // limit (ended() tells which).
  ByteString read_some(std::chrono::milliseconds limit);

  int fd_ = -1;
  int error_ = 0;
  bool ended_ = false;
};

template <class Enough>
ByteString TcpClient::read_until(Enough enough, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  ByteString all;
  while (!enough(all) && !ended_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const ByteString some = read_some(left);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

}  // namespace focus::testing
