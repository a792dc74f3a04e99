#include "tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace focus::testing {

std::optional<LoopbackAddress> loopback_address(const std::string& url) {
  const std::size_t scheme = url.find("://");
  const std::size_t colon = url.rfind(':');
  if (scheme == std::string::npos || colon == std::string::npos || colon <= scheme + 3) return std::nullopt;
  LoopbackAddress address;
  address.host = url.substr(scheme + 3, colon - scheme - 3);
  const char* begin = url.data() + colon + 1;
  const char* end = url.data() + url.size();
  unsigned port = 0;
  const auto [stop, failure] = std::from_chars(begin, end, port);
  // from_chars must consume the whole tail and give 1..65535, so "4001x" stops early and fails,
  // and "0" and "70000" fail the range.
  if (failure != std::errc{} || stop != end || port == 0 || port > 65535) return std::nullopt;
  // Only a "127." prefix is checked here; inet_pton in the constructor still rejects text such as
  // "127.x".
  if (address.host.rfind("127.", 0) != 0) return std::nullopt;
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

TcpClient::TcpClient(const std::string& url) {
  const std::optional<LoopbackAddress> address = loopback_address(url);
  if (!address) {
    error_ = EINVAL;
    return;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(address->port);
  if (::inet_pton(AF_INET, address->host.c_str(), &peer.sin_addr) != 1) {
    error_ = EINVAL;
    return;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    // errno is read before close, which could change it.
    error_ = errno;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return;
  }
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

TcpClient::~TcpClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool TcpClient::send(const ByteString& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A send cut short by a signal is retried. MSG_NOSIGNAL turns a closed peer into an error
    // return instead of SIGPIPE.
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    sent += static_cast<std::size_t>(put);
  }
  return fd_ >= 0;
}

ByteString TcpClient::read_some(std::chrono::milliseconds limit) {
  if (fd_ < 0 || ended_) return {};
  pollfd watched{fd_, POLLIN, 0};
  if (::poll(&watched, 1, static_cast<int>(limit.count())) <= 0) return {};
  std::uint8_t buffer[4096];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    // EINTR leaves the connection usable for the next call; an orderly close (0) or any other
    // error, a reset included, ends it.
    if (got == 0 || errno != EINTR) ended_ = true;
    return {};
  }
  return ByteString(buffer, buffer + got);
}

bool TcpClient::ends_within(std::chrono::milliseconds limit) {
  read_until([](const ByteString&) { return false; }, limit);
  return ended_;
}

}  // namespace focus::testing
