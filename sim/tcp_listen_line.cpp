/*
 * Serves the simulator over TCP: one listening socket, at most one connected host, and a datagram
 * socket connected to itself whose readability tells the serve loop to stop. serve() runs on one
 * thread, and each pass collects the simulator's due writes, queues them for the host, sends what
 * the socket takes and reports drops, then polls the stop socket, the listener and the host until
 * the simulator next has work. request_stop() may be called from another thread, since it only
 * sends a byte to the stop socket; the destructor closes all three sockets.
 */
#include "tcp_listen_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include "serve_clock.h"

namespace focus::sim {

namespace {

using sockets::kNoSocket;
using sockets::Socket;

// The most reads from the host in one pass, so that a host that never stops
// writing cannot hold off the device's output or a stop request.
constexpr int kReadsPerPass = 16;
// Longest sleep between looks at the clock when nothing is due.
constexpr int kIdlePollMs = 1000;

std::string failure(const std::string& what) {
  return what + ": " + sockets::error_text(sockets::last_error());
}

bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    // Only exactly ::1 counts; any other address, a wildcard included, is treated as reachable
    // from elsewhere.
    static const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(&v6->sin6_addr, loopback, sizeof loopback) == 0;
  }
  return false;
}

Socket new_socket(int family, int type) {
#ifdef _WIN32
  return ::socket(family, type, 0);
#else
  // SOCK_CLOEXEC keeps the socket from being inherited by programs this process runs.
  return ::socket(family, type | SOCK_CLOEXEC, 0);
#endif
}

// A datagram socket on loopback connected to itself.
Socket self_connected_datagram_socket(std::string& error) {
  const Socket socket = new_socket(AF_INET, SOCK_DGRAM);
  if (socket == kNoSocket) {
    error = failure("stop socket");
    return kNoSocket;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Binding to port 0 gets a free port, getsockname() learns it, and connecting to that address
  // makes every datagram sent arrive on the same socket, so poll() sees it readable; non-blocking
  // so that request_stop() never waits.
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::connect(socket, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      !sockets::set_nonblocking(socket)) {
    error = failure("stop socket");
    sockets::close_socket(socket);
    return kNoSocket;
  }
  return socket;
}

}  // namespace

std::unique_ptr<TcpListenLine> TcpListenLine::open(const ListenAddress& address, std::string& error) {
  std::unique_ptr<TcpListenLine> line(new TcpListenLine());
  // Returning nullptr from here on destroys `line`, whose destructor closes whatever sockets it
  // already holds.
  if (!line->session_.ready()) {
    error = failure("WSAStartup");
    return nullptr;
  }
  const std::string where = address.host + " port " + std::to_string(address.port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV: the port string is a number, so no service lookup is made.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(address.port);
  if (const int code = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); code != 0) {
    error = where + ": " + ::gai_strerror(code);
    return nullptr;
  }
  // Only the first address getaddrinfo() returns is tried.
  line->listener_ = new_socket(found->ai_family, found->ai_socktype);
  if (line->listener_ == kNoSocket) {
    error = failure(where);
    ::freeaddrinfo(found);
    return nullptr;
  }
#ifdef _WIN32
  // Windows lets a second program bind the same port unless told not to.
  const BOOL exclusive = TRUE;
  ::setsockopt(line->listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
#else
  // A restarted simulator gets its port back while the last run's
  // connection is still in TIME_WAIT.
  const int reuse = 1;
  ::setsockopt(line->listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
#endif
  const bool bound = ::bind(line->listener_, found->ai_addr, static_cast<socklen_t>(found->ai_addrlen)) == 0;
  ::freeaddrinfo(found);
  // A non-blocking listener lets accept_host() return at once when the connection has gone before
  // it is taken.
  if (!bound || ::listen(line->listener_, 4) != 0 || !sockets::set_nonblocking(line->listener_)) {
    error = failure(where);
    return nullptr;
  }
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  // The actual bound address, so that a requested port 0 shows up as the port given out.
  if (::getsockname(line->listener_, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
    error = failure(where);
    return nullptr;
  }
  line->name_ = "tcp://" + sockets::address_text(reinterpret_cast<sockaddr*>(&local), size);
  // Decides whether warning() has anything to say.
  line->loopback_only_ = is_loopback(local);
  line->stop_send_ = self_connected_datagram_socket(error);
  if (line->stop_send_ == kNoSocket) return nullptr;
  return line;
}

TcpListenLine::~TcpListenLine() {
  // close_socket() skips kNoSocket, so sockets never opened are fine.
  sockets::close_socket(host_);
  sockets::close_socket(listener_);
  sockets::close_socket(stop_send_);
}

std::string TcpListenLine::warning() const {
  if (loopback_only_) return {};
  return "warning: " + name_ +
         " is reachable from other machines and the simulator has no authentication: anyone who reaches "
         "the port drives the device";
}

void TcpListenLine::request_stop() {
  const char byte = 1;
  // Any datagram makes the stop socket readable; its content and the send's result are not used.
  sockets::send_bytes(stop_send_, &byte, 1);
}

void TcpListenLine::accept_host() {
  sockaddr_storage peer{};
  socklen_t size = 0;
  const Socket accepted = sockets::accept_connection(listener_, peer, size);
  if (accepted == kNoSocket) return;  // gone again before it was taken, or no room: the next poll tells
  const std::string from = sockets::address_text(reinterpret_cast<sockaddr*>(&peer), size);
  if (host_ != kNoSocket) {
    // The extra connection is accepted only to be reset, so that its host is refused at once
    // instead of waiting in the backlog.
    sockets::reset_and_close(accepted);
    std::fprintf(stderr, "focus-sim: turned away %s: %s holds the line, one host at a time\n", from.c_str(),
                 host_address_.c_str());
    return;
  }
  sockets::set_no_delay(accepted);
  host_ = accepted;
  host_address_ = from;
  std::fprintf(stderr, "focus-sim: host %s connected\n", from.c_str());
}

void TcpListenLine::drop_host(const char* why) {
  std::fprintf(stderr, "focus-sim: host %s %s\n", host_address_.c_str(), why);
  sockets::close_socket(host_);
  host_ = kNoSocket;
  host_address_.clear();
  // What the device had for the host who left is lost with the connection.
  transmit_.consume(transmit_.size());
}

void TcpListenLine::send_waiting() {
  while (host_ != kNoSocket && !transmit_.empty()) {
    // A partial send consumes what went and the loop tries the rest; a return of 0 neither
    // consumes nor drops, and waits for the next pass.
    const long put = sockets::send_bytes(host_, transmit_.data(), transmit_.size());
    if (put > 0) {
      transmit_.consume(static_cast<std::size_t>(put));
      continue;
    }
    const int code = sockets::last_error();
    if (put < 0 && sockets::interrupted(code)) continue;
    if (put < 0 && !sockets::would_block(code)) drop_host("is gone");
    return;  // the host's side is full: poll() tells when there is room
  }
}

void TcpListenLine::read_host(Simulator& sim, std::uint64_t now_ms) {
  std::uint8_t buffer[4096];
  // At most 16 reads of 4096 bytes, 64 KiB, per pass, all passed to the simulator with the same
  // now_ms.
  for (int reads = 0; reads < kReadsPerPass && host_ != kNoSocket; ++reads) {
    const long got = sockets::receive(host_, buffer, sizeof buffer);
    if (got > 0) {
      sim.receive(buffer, static_cast<std::size_t>(got), now_ms);
      continue;
    }
    const int code = sockets::last_error();
    // 0 means the peer closed; would-block means everything waiting has been read.
    if (got == 0) {
      drop_host("disconnected");
    } else if (!sockets::would_block(code) && !sockets::interrupted(code)) {
      drop_host("is gone");
    }
    return;
  }
}

void TcpListenLine::serve(Simulator& sim) {
  const ServeClock clock;
  DropReporter drops(transmit_);
  for (;;) {
    for (const protocol::Bytes& bytes : sim.take_due(clock.now_ms())) {
      // Writes that fall due while no host is connected are discarded.
      if (host_ != kNoSocket) transmit_.queue(bytes);
    }
    send_waiting();
    drops.report(sim, clock.now_ms(), false);

    // ServeClock picks the poll timeout from the simulator's next due time and kIdlePollMs.
    const int wait_ms = static_cast<int>(clock.wait_ms(sim, kIdlePollMs));
    sockets::PollEntry watched[3] = {};
    watched[0].fd = stop_send_;
    watched[0].events = POLLIN;
    watched[1].fd = listener_;
    watched[1].events = POLLIN;
    watched[2].fd = host_;
    // POLLOUT only while bytes wait to be sent; otherwise poll() would return at once on every
    // pass.
    watched[2].events = static_cast<short>(transmit_.empty() ? POLLIN : POLLIN | POLLOUT);
    // With no host only the first two entries are polled.
    const unsigned count = host_ == kNoSocket ? 2 : 3;
    if (sockets::poll_sockets(watched, count, wait_ms) < 0) {
      // A signal only restarts the pass; any other poll failure ends serving.
      if (sockets::interrupted(sockets::last_error())) continue;
      break;
    }
    // The stop request wins: the loop ends without reading the host or accepting in this pass.
    if (watched[0].revents != 0) break;
    // POLLHUP and POLLERR lead to read_host() too, where the receive returns 0 or fails and the
    // host is dropped.
    if (count == 3 && (watched[2].revents & (POLLIN | POLLHUP | POLLERR))) read_host(sim, clock.now_ms());
    if (watched[1].revents & POLLIN) {
      // The host's leaving is taken before a new connection, even when the
      // poll has not reported it yet, so that a host that reconnects at
      // once is not turned away by its own old connection.
      if (host_ != kNoSocket) read_host(sim, clock.now_ms());
      accept_host();
    }
  }
  // The last report after the loop, marked as final.
  drops.report(sim, clock.now_ms(), true);
}

}  // namespace focus::sim

namespace focus::sim {

std::unique_ptr<ServedLine> open_listen_line(const std::string& address, std::string& error) {
  // Returns null with a usage message when the text is not [HOST:]PORT with a port in range.
  const std::optional<ListenAddress> parsed = parse_listen_address(address);
  if (!parsed) {
    error = "--listen " + address + ": expected [HOST:]PORT, a port from 0 to 65535";
    return nullptr;
  }
  return TcpListenLine::open(*parsed, error);
}

}  // namespace focus::sim
