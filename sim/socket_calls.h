// The few socket calls the TCP line makes, spelled once for POSIX and once
// for Winsock.
#pragma once

#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace focus::sim::sockets {

#ifdef _WIN32
using Socket = SOCKET;
inline const Socket kNoSocket = INVALID_SOCKET;
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
#endif

// Winsock's start and cleanup, balanced: held while the line lives.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ready() const { return ready_; }

 private:
  bool ready_ = true;
};

// The code of the socket call that just failed (errno, WSAGetLastError()).
int last_error();
// The system's words for `code`, with the code.
std::string error_text(int code);
// A failed call that would have had to wait.
bool would_block(int code);

void close_socket(Socket socket);
// The next connection waiting on `listener`, non-blocking and not inherited
// by children; kNoSocket when none is (see last_error()).
Socket accept_connection(Socket listener, sockaddr_storage& peer, socklen_t& size);
// Closes with a reset rather than an orderly end, so that a host that is
// turned away hears so at once.
void reset_and_close(Socket socket);
bool set_nonblocking(Socket socket);
// Small writes go out at once: a reply is a few bytes.
void set_no_delay(Socket socket);
// What was received, 0 at the peer's end, -1 on failure (see last_error()).
long receive(Socket socket, void* buffer, std::size_t size);
// What was sent, -1 on failure; never raises SIGPIPE.
long send_bytes(Socket socket, const void* bytes, std::size_t size);

#ifdef _WIN32
using PollEntry = WSAPOLLFD;
#else
using PollEntry = pollfd;
#endif
// poll() over sockets; what it returns, -1 on failure.
int poll_sockets(PollEntry* entries, unsigned count, int timeout_ms);
// A failure of poll() that only means "try again".
bool interrupted(int code);

// "127.0.0.1:4001", "[::1]:4001", for messages.
std::string address_text(const sockaddr* address, socklen_t size);

}  // namespace focus::sim::sockets
