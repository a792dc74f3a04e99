// TCP sockets on POSIX: non-blocking, close-on-exec, waited on with poll().
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "socket_io.h"

namespace focus::platform::sockets {

namespace {

#ifndef MSG_NOSIGNAL
// Where the flag does not exist, sends pass no flag at all.
#define MSG_NOSIGNAL 0
#endif

// Milliseconds from now to a steady-clock deadline, 0 once it has passed, capped at INT_MAX
// because poll() takes an int and treats a negative timeout as no limit.
int ms_left(std::uint64_t deadline) {
  const std::uint64_t now = now_ms();
  if (now >= deadline) return 0;
  const std::uint64_t left = deadline - now;
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
}

// A poll() interrupted by a signal is restarted with the full timeout; true only when an event was
// reported, so a timeout and a poll failure both give false.
bool poll_for(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

}  // namespace

// A value outside the enum falls through to EIO.
int code_of(Failure failure) {
  switch (failure) {
    case Failure::refused: return ECONNREFUSED;
    case Failure::timed_out: return ETIMEDOUT;
    case Failure::unknown_host: return ENOENT;
    case Failure::invalid_name: return EINVAL;
    case Failure::closed: return ECONNRESET;
    case Failure::protocol: return EPROTO;
  }
  return EIO;
}

void report(int code) {
  errno = code;
}

// Sockets need no setup or teardown on POSIX, so start and stop do nothing.
bool start(int&) {
  return true;
}

void stop() {}

bool is_numeric(const std::string& host) {
  // Sized for an IPv6 address, which also holds an IPv4 one, since inet_pton writes the binary
  // form here.
  unsigned char address[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

ResolveOutcome resolve(const std::string& host) {
  ResolveOutcome outcome;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    // EAI_AGAIN, a temporary lookup failure, is counted as an unknown host too.
    const bool unknown = result == EAI_NONAME || result == EAI_AGAIN
#ifdef EAI_NODATA
                         || result == EAI_NODATA
#endif
        ;
    outcome.status = unknown ? ResolveOutcome::unknown_host : ResolveOutcome::failed;
    // Only EAI_SYSTEM leaves its cause in errno; every other failure reports ENOENT.
    outcome.code = result == EAI_SYSTEM ? errno : code_of(Failure::unknown_host);
    return outcome;
  }
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[NI_MAXHOST];
    // Each address is turned back into numeric text, which connect_to parses with AI_NUMERICHOST;
    // an entry that cannot be converted is skipped.
    if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) ==
        0) {
      outcome.addresses.emplace_back(text);
    }
  }
  ::freeaddrinfo(found);
  outcome.status = ResolveOutcome::found;
  return outcome;
}

Socket connect_to(const std::string& address, std::uint16_t port, std::uint64_t deadline_ms, int& code) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Numeric only, so no lookup happens here and a name that is not an address fails as
  // invalid_name.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    code = code_of(Failure::invalid_name);
    return kNoSocket;
  }
  // Only the first address getaddrinfo returns is tried.
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (fd < 0) {
    code = errno;
    ::freeaddrinfo(found);
    return kNoSocket;
  }
  // TCP_NODELAY sends small writes at once instead of holding them back; a failure to set it is
  // ignored.
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  int result = ::connect(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  // A non-blocking connect usually returns EINPROGRESS; the socket turns writable once the attempt
  // ends either way, and SO_ERROR then tells success from failure.
  if (result != 0 && errno == EINPROGRESS) {
    if (!poll_for(fd, POLLOUT, ms_left(deadline_ms))) {
      ::close(fd);
      code = code_of(Failure::timed_out);
      return kNoSocket;
    }
    int failure = 0;
    socklen_t length = sizeof failure;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length);
    result = failure == 0 ? 0 : -1;
    // Copied into errno so the shared failure path below reports the real cause, such as
    // ECONNREFUSED.
    errno = failure;
  }
  if (result != 0) {
    code = errno;
    ::close(fd);
    return kNoSocket;
  }
  return fd;
}

long send_some(Socket socket, const std::uint8_t* data, std::size_t size, int& code) {
  for (;;) {
    // MSG_NOSIGNAL keeps a send to a closed peer from raising SIGPIPE; the error comes back as
    // EPIPE instead.
    const ssize_t put = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (put >= 0) return static_cast<long>(put);
    if (errno == EINTR) continue;
    // 0 means the send buffer is full and nothing went out, which the caller is to wait on and
    // retry.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    code = errno;
    return -1;
  }
}

long receive_some(Socket socket, std::uint8_t* buffer, std::size_t size, int& code) {
  for (;;) {
    const ssize_t got = ::recv(static_cast<int>(socket), buffer, size, 0);
    if (got > 0) return static_cast<long>(got);
    // recv() returning 0 is the peer's orderly close, reported as closed (ECONNRESET) so it is not
    // confused with the 0 return below, which means no data yet.
    if (got == 0) {
      code = code_of(Failure::closed);
      return -1;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    code = errno;
    return -1;
  }
}

bool wait_ready(Socket socket, bool for_writing, std::uint32_t wait_ms) {
  // A wait of 0xFFFFFFFF cast straight to int would be -1, an unbounded poll; the cap keeps it
  // bounded at INT_MAX ms.
  return poll_for(static_cast<int>(socket), for_writing ? POLLOUT : POLLIN,
                  wait_ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(wait_ms));
}

void close(Socket socket) {
  ::close(static_cast<int>(socket));
}

std::uint64_t now_ms() {
  // Steady clock, so deadlines built from it do not move when the wall clock is set.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void keep_library_loaded() {
  // The object this function is in (libfocus.so, or the program it is
  // linked into), reopened as never to be unloaded: dlclose() then leaves
  // it in memory.
  Dl_info info{};
  // RTLD_NOLOAD only takes a further reference to an object already loaded; if dladdr cannot name
  // the object, nothing changes.
  if (::dladdr(reinterpret_cast<void*>(&keep_library_loaded), &info) == 0 || info.dli_fname == nullptr)
    return;
  ::dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

void sleep_ms(std::uint32_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void sleep_watching(Socket socket, std::uint32_t ms) {
#ifdef POLLRDHUP
  if (socket != kNoSocket) {
    // POLLERR and POLLHUP are reported whatever is asked; POLLIN is not
    // asked, so data does not cut the sleep short.
    pollfd entry{static_cast<int>(socket), POLLRDHUP, 0};
    const std::uint64_t until = now_ms() + ms;
    for (;;) {
      const std::uint64_t now = now_ms();
      if (now >= until) return;
      const int ready = ::poll(&entry, 1, static_cast<int>(std::min<std::uint64_t>(until - now, 0x7FFFFFFF)));
      // Any result but an error ends the sleep: the time ran out, or the peer hung up, closed its
      // side or failed.
      if (ready >= 0) return;
      if (errno != EINTR) break;  // a poll that cannot wait: sleep out the rest
    }
    // Reached only after a poll error other than EINTR: the remaining time is slept without
    // watching.
    const std::uint64_t now = now_ms();
    sleep_ms(now >= until ? 0 : static_cast<std::uint32_t>(until - now));
    return;
  }
#endif
  (void)socket;
  sleep_ms(ms);
}

namespace {

// Polls `entry` and the wake until `until` (steady ms); true when woken.
bool poll_with_wake(pollfd entry, std::uint64_t until, const Wake& wake) {
  for (;;) {
    // A negative fd in the first entry is ignored by poll(), so only the wake is watched then.
    pollfd entries[2] = {entry, {static_cast<int>(wake.watched), POLLIN, 0}};
    const int ready = ::poll(entries, 2, ms_left(until));
    if (ready < 0 && errno == EINTR) continue;
    // A readable wake counts only if draining it read something; the drain also leaves it ready
    // for the next wait.
    if (ready > 0 && entries[1].revents != 0 && clear_wake(wake)) return true;
    // An event on the watched descriptor, or the deadline, ends the wait without a wake; a poll
    // that returned 0 a little early loops again.
    if (ready != 0 || now_ms() >= until) return false;
  }
}

}  // namespace

bool wait_readable_or_woken(Socket socket, std::uint32_t wait_ms, const Wake& wake) {
  // True only for a wake: readable data and a timeout both give false, and the caller tells them
  // apart by reading.
  return poll_with_wake(pollfd{static_cast<int>(socket), POLLIN, 0}, now_ms() + wait_ms, wake);
}

bool sleep_watching_or_woken(Socket socket, std::uint32_t ms, const Wake& wake) {
  const std::uint64_t until = now_ms() + ms;
  // POLLERR and POLLHUP are reported whatever is asked; POLLIN is not
  // asked, so data does not cut the sleep short.
  short events = 0;
#ifdef POLLRDHUP
  events = POLLRDHUP;
#endif
  // Without POLLRDHUP, or without a socket, fd is -1 and only the wake is watched.
  const int fd = socket != kNoSocket && events != 0 ? static_cast<int>(socket) : -1;
  for (;;) {
    if (poll_with_wake(pollfd{fd, events, 0}, until, wake)) return true;
    // The peer went (or the time is out): a line gone is found by the read
    // that follows. Without the peer to watch, sleep out the rest.
    if (fd >= 0 || now_ms() >= until) return false;
  }
}

}  // namespace focus::platform::sockets
