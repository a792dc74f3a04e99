/*
 * Builds the wake a poll() watches beside a port or socket: on Linux one non-blocking eventfd is
 * both the watched and the raised end, elsewhere a pipe's read end is watched and its write end
 * raised. raise_wake makes the watched end readable, clear_wake drains it and says whether a wake
 * was pending, and close_wake closes the ends.
 */
#include <fcntl.h>
#ifdef __linux__
#include <sys/eventfd.h>
#endif
#include <unistd.h>

#include <cerrno>

#include "wake.h"

namespace focus::platform {

bool open_wake(Wake& wake) {
#ifdef __linux__
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  wake.watched = wake.raised = fd;
  return fd >= 0;
#else
  int ends[2];
  if (::pipe(ends) != 0) return false;
  for (const int end : ends) {
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  wake.watched = ends[0];
  wake.raised = ends[1];
  return true;
#endif
}

void close_wake(Wake& wake) {
  if (wake.watched >= 0) ::close(static_cast<int>(wake.watched));
  // On Linux both fields hold the same eventfd, which is closed only once.
  if (wake.raised >= 0 && wake.raised != wake.watched) ::close(static_cast<int>(wake.raised));
  wake = Wake{};
}

// write(2) on an eventfd or a pipe: async-signal-safe. A full pipe
// already holds a wake.
void raise_wake(const Wake& wake) noexcept {
  if (wake.raised < 0) return;
  const int saved = errno;
  const std::uint64_t one = 1;
  const ssize_t put = ::write(static_cast<int>(wake.raised), &one, sizeof one);
  (void)put;
  errno = saved;
}

bool clear_wake(const Wake& wake) {
  if (wake.watched < 0) return false;
  std::uint8_t scratch[64];
  bool woken = false;
  while (::read(static_cast<int>(wake.watched), scratch, sizeof scratch) > 0) woken = true;
  return woken;
}

}  // namespace focus::platform
