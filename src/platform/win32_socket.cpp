// TCP sockets on Winsock: non-blocking, not inherited, waited on with
// select(). Winsock is started by the first network open and released by
// each close, never at load, so a host that uses serial ports alone never
// holds Winsock's state.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "socket_io.h"

namespace focus::platform::sockets {

namespace {

// Socket carries a SOCKET unchanged, so both must be the same width.
static_assert(sizeof(SOCKET) == sizeof(Socket), "a socket fits the handle");

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
// Older SDK headers lack the flag; connect_to retries without it when WSASocketW rejects it.
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

SOCKET socket_of(Socket socket) {
  return static_cast<SOCKET>(socket);
}

timeval timeval_of(std::uint32_t ms) {
  timeval time{};
  time.tv_sec = static_cast<long>(ms / 1000);
  time.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return time;
}

// Clamps to 0 once the deadline has passed, so select() then only polls.
std::uint32_t ms_left(std::uint64_t deadline) {
  const std::uint64_t now = now_ms();
  return now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
}

// Matches each code that code_of produces to its POSIX counterpart for errno; any other Winsock
// code becomes EIO.
int posix_code_of(int code) {
  switch (code) {
    case WSAECONNREFUSED: return ECONNREFUSED;
    case WSAETIMEDOUT: return ETIMEDOUT;
    case WSAHOST_NOT_FOUND: return ENOENT;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    case WSAECONNRESET: return ECONNRESET;
    case WSAEPROTONOSUPPORT: return EPROTO;
    default: return EIO;
  }
}

}  // namespace

int code_of(Failure failure) {
  switch (failure) {
    case Failure::refused: return WSAECONNREFUSED;
    case Failure::timed_out: return WSAETIMEDOUT;
    case Failure::unknown_host: return WSAHOST_NOT_FOUND;
    case Failure::invalid_name: return ERROR_INVALID_PARAMETER;
    case Failure::closed: return WSAECONNRESET;
    case Failure::protocol: return WSAEPROTONOSUPPORT;
  }
  // Reached only for a value outside the enum.
  return WSAEINVAL;
}

// The Winsock code goes into GetLastError() unchanged; errno gets the POSIX translation.
void report(int code) {
  errno = posix_code_of(code);
  ::SetLastError(static_cast<DWORD>(code));
}

// Each successful start must be matched by one stop(), since Winsock counts them.
bool start(int& code) {
  WSADATA data;
  code = ::WSAStartup(MAKEWORD(2, 2), &data);
  return code == 0;
}

void stop() {
  ::WSACleanup();
}

bool is_numeric(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
  ::freeaddrinfo(found);
  return true;
}

// No-data and try-again answers are folded into an unknown host. Entries getnameinfo cannot print
// are skipped, so the status can be found with an empty address list.
ResolveOutcome resolve(const std::string& host) {
  ResolveOutcome outcome;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0) {
    const bool unknown = result == WSAHOST_NOT_FOUND || result == WSANO_DATA || result == WSATRY_AGAIN;
    outcome.status = unknown ? ResolveOutcome::unknown_host : ResolveOutcome::failed;
    outcome.code = unknown ? WSAHOST_NOT_FOUND : result;
    return outcome;
  }
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    char text[NI_MAXHOST];
    if (::getnameinfo(entry->ai_addr, static_cast<socklen_t>(entry->ai_addrlen), text, sizeof text, nullptr,
                      0, NI_NUMERICHOST) == 0) {
      outcome.addresses.emplace_back(text);
    }
  }
  ::freeaddrinfo(found);
  outcome.status = ResolveOutcome::found;
  return outcome;
}

// Only the first entry getaddrinfo returns is tried.
Socket connect_to(const std::string& address, std::uint16_t port, std::uint64_t deadline_ms, int& code) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
    code = code_of(Failure::invalid_name);
    return kNoSocket;
  }
  SOCKET s = ::WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    // Windows before 7 SP1 does not know the flag.
    s = ::WSASocketW(found->ai_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, 0);
    if (s != INVALID_SOCKET) ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  }
  if (s == INVALID_SOCKET) {
    code = ::WSAGetLastError();
    ::freeaddrinfo(found);
    return kNoSocket;
  }
  // Non-blocking, so connect() returns WSAEWOULDBLOCK at once and the wait below bounds it by the
  // deadline.
  u_long non_blocking = 1;
  ::ioctlsocket(s, FIONBIO, &non_blocking);
  const BOOL on = TRUE;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  int result = ::connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen));
  ::freeaddrinfo(found);
  if (result != 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval wait = timeval_of(ms_left(deadline_ms));
    // A select() error and a timeout are both reported as timed_out.
    if (::select(0, nullptr, &writable, &failed, &wait) <= 0) {
      ::closesocket(s);
      code = code_of(Failure::timed_out);
      return kNoSocket;
    }
    int failure = 0;
    int length = sizeof failure;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&failure), &length);
    // Winsock reports a failed connect in the except set; should SO_ERROR read 0 there, it is
    // still counted as refused.
    if (failure == 0 && FD_ISSET(s, &failed)) failure = code_of(Failure::refused);
    result = failure == 0 ? 0 : -1;
    ::WSASetLastError(failure);
  }
  if (result != 0) {
    code = ::WSAGetLastError();
    ::closesocket(s);
    return kNoSocket;
  }
  return static_cast<Socket>(s);
}

long send_some(Socket socket, const std::uint8_t* data, std::size_t size, int& code) {
  // send() takes an int length, so larger buffers are sent in part.
  const int put = ::send(socket_of(socket), reinterpret_cast<const char*>(data),
                         static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), 0);
  if (put >= 0) return put;
  const int failure = ::WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return 0;
  code = failure;
  return -1;
}

long receive_some(Socket socket, std::uint8_t* buffer, std::size_t size, int& code) {
  const int got = ::recv(socket_of(socket), reinterpret_cast<char*>(buffer),
                         static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), 0);
  if (got > 0) return got;
  // An orderly close by the peer reads as a reset, as the header states.
  if (got == 0) {
    code = code_of(Failure::closed);
    return -1;
  }
  const int failure = ::WSAGetLastError();
  if (failure == WSAEWOULDBLOCK) return 0;
  code = failure;
  return -1;
}

bool wait_ready(Socket socket, bool for_writing, std::uint32_t wait_ms) {
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(socket_of(socket), &ready);
  FD_SET(socket_of(socket), &failed);
  timeval wait = timeval_of(wait_ms);
  // Listing the socket in the failed set too makes an error count as ready, so the caller's next
  // send or receive finds it.
  return ::select(0, for_writing ? nullptr : &ready, for_writing ? &ready : nullptr, &failed, &wait) > 0;
}

void close(Socket socket) {
  ::closesocket(socket_of(socket));
}

// GetTickCount64 is monotonic, as the deadlines here require.
std::uint64_t now_ms() {
  return ::GetTickCount64();
}

void keep_library_loaded() {
  // Pinned: FreeLibrary() no longer unloads focus.dll (or the program the
  // library is linked into) in this process.
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&keep_library_loaded), &module);
}

void sleep_ms(std::uint32_t ms) {
  ::Sleep(ms);
}

// select() cannot wait for a hang-up alone: a plain sleep, and the read
// that follows finds the line gone.
void sleep_watching(Socket, std::uint32_t ms) {
  ::Sleep(ms);
}

// select() cannot wait on an event: the wait is cut into slices of at most
// 20 ms, the wake tested between them.
bool wait_readable_or_woken(Socket socket, std::uint32_t wait_ms, const Wake& wake) {
  constexpr std::uint32_t kSliceMs = 20;
  // A 50 ms wait runs as slices of 20, 20 and 10 ms, each preceded by a wake test.
  const std::uint64_t until = now_ms() + wait_ms;
  for (;;) {
    if (clear_wake(wake)) return true;
    const std::uint64_t now = now_ms();
    if (now >= until) return false;
    const auto slice = static_cast<std::uint32_t>(std::min<std::uint64_t>(until - now, kSliceMs));
    // Readable data returns false unless a wake arrived meanwhile; true means only that the wake
    // ended the wait.
    if (wait_ready(socket, false, slice)) return clear_wake(wake);
  }
}

bool sleep_watching_or_woken(Socket, std::uint32_t ms, const Wake& wake) {
  // Without an open wake there is nothing to wait on but time.
  if (wake.watched == -1) {
    ::Sleep(ms);
    return false;
  }
  return ::WaitForSingleObject(reinterpret_cast<HANDLE>(wake.watched), ms) == WAIT_OBJECT_0 &&
         clear_wake(wake);
}

}  // namespace focus::platform::sockets
