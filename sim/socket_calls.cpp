/*
 * Implements the socket helpers twice, over Winsock and over POSIX, chosen at compile time by
 * _WIN32, followed by the abrupt close and address formatting the two share. Failures are read
 * through last_error() and judged by would_block(), interrupted() and error_text(), so the TCP
 * line checks errors the same way on both.
 */
#include "socket_calls.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#endif

namespace focus::sim::sockets {

#ifdef _WIN32

Session::Session() {
  WSADATA data;
  // Asks for Winsock 2.2; ready_ records whether startup succeeded, so that WSACleanup runs only
  // to balance a successful start.
  ready_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

Session::~Session() {
  if (ready_) ::WSACleanup();
}

int last_error() {
  return ::WSAGetLastError();
}

std::string error_text(int code) {
  char text[256] = {0};
  DWORD size = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == '.')) --size;
  return std::string(text, size) + " (error " + std::to_string(code) + ")";
}

bool would_block(int code) {
  return code == WSAEWOULDBLOCK;
}
bool interrupted(int code) {
  return code == WSAEINTR;
}

void close_socket(Socket socket) {
  if (socket != kNoSocket) ::closesocket(socket);
}

bool set_nonblocking(Socket socket) {
  u_long on = 1;
  return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

Socket accept_connection(Socket listener, sockaddr_storage& peer, socklen_t& size) {
  size = sizeof peer;
  const Socket accepted = ::accept(listener, reinterpret_cast<sockaddr*>(&peer), &size);
  // Winsock's accept takes no flags, so non-blocking is set afterwards; if that fails the new
  // socket is closed and the call reports no connection.
  if (accepted != kNoSocket && !set_nonblocking(accepted)) {
    ::closesocket(accepted);
    return kNoSocket;
  }
  return accepted;
}

long receive(Socket socket, void* buffer, std::size_t size) {
  // The size is passed to recv as an int.
  return ::recv(socket, static_cast<char*>(buffer), static_cast<int>(size), 0);
}

long send_bytes(Socket socket, const void* bytes, std::size_t size) {
  return ::send(socket, static_cast<const char*>(bytes), static_cast<int>(size), 0);
}

int poll_sockets(PollEntry* entries, unsigned count, int timeout_ms) {
  return ::WSAPoll(entries, count, timeout_ms);
}

void set_no_delay(Socket socket) {
  const BOOL on = TRUE;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

#else

// POSIX sockets need no setup, and ready_ keeps its default of true.
Session::Session() = default;
Session::~Session() = default;

int last_error() {
  return errno;
}

std::string error_text(int code) {
  return std::strerror(code);
}

bool would_block(int code) {
  // Both codes are checked, since POSIX lets EAGAIN and EWOULDBLOCK have different values.
  return code == EAGAIN || code == EWOULDBLOCK;
}
bool interrupted(int code) {
  return code == EINTR;
}

void close_socket(Socket socket) {
  if (socket != kNoSocket) ::close(socket);
}

bool set_nonblocking(Socket socket) {
  const int flags = ::fcntl(socket, F_GETFL);
  return flags >= 0 && ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

Socket accept_connection(Socket listener, sockaddr_storage& peer, socklen_t& size) {
  size = sizeof peer;
  // accept4 sets non-blocking and close-on-exec as part of the accept, with no second call that
  // could fail.
  return ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

long receive(Socket socket, void* buffer, std::size_t size) {
  return ::recv(socket, buffer, size, 0);
}

long send_bytes(Socket socket, const void* bytes, std::size_t size) {
  // MSG_NOSIGNAL turns a send to a closed peer into -1 with EPIPE instead of SIGPIPE.
  return ::send(socket, bytes, size, MSG_NOSIGNAL);
}

int poll_sockets(PollEntry* entries, unsigned count, int timeout_ms) {
  return ::poll(entries, count, timeout_ms);
}

void set_no_delay(Socket socket) {
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

#endif

void reset_and_close(Socket socket) {
  linger abrupt{};
  abrupt.l_onoff = 1;
  // Lingering on with a zero timeout makes close() discard unsent data and send a reset; the close
  // happens even if setsockopt fails.
  abrupt.l_linger = 0;
  ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abrupt), sizeof abrupt);
  close_socket(socket);
}

std::string address_text(const sockaddr* address, socklen_t size) {
  char host[NI_MAXHOST] = {0};
  char port[NI_MAXSERV] = {0};
  // Numeric forms only, so no name lookup is made; any failure gives "?".
  if (::getnameinfo(address, size, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) !=
      0) {
    return "?";
  }
  // Appended piece by piece: GCC 12's optimiser warns wrongly (-Wrestrict)
  // about "[" + std::string(...).
  std::string text;
  // A colon in the host means IPv6, which is bracketed so the port stays apart: ::1 on 4001 gives
  // "[::1]:4001".
  const bool ipv6 = std::strchr(host, ':') != nullptr;
  if (ipv6) text += '[';
  text += host;
  if (ipv6) text += ']';
  text += ':';
  text += port;
  return text;
}

}  // namespace focus::sim::sockets
