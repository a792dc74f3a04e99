/*
 * Chooses the line focus-sim serves on POSIX and routes stop signals to it. open_served_line picks
 * a TCP listener, a held serial device or a new pseudo-terminal. StopOnInterrupt then points a
 * signal handler at the chosen line's stop descriptor, so SIGINT, SIGTERM or SIGHUP write one byte
 * there and serve() returns.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "pty_line.h"
#include "served_line.h"
#include "tcp_listen_line.h"

namespace focus::sim {

namespace {

// The write end of the served line's stop pipe, or -1 while no StopOnInterrupt is alive;
// sig_atomic_t so the handler reads it whole.
volatile std::sig_atomic_t g_stop_fd = -1;

extern "C" void on_sim_stop_signal(int) {
  const int fd = g_stop_fd;
  if (fd < 0) return;
  const char byte = 1;
  // The result is ignored: the pipe is non-blocking, and when it is full a byte is already waiting
  // there to end serve().
  [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
}

}  // namespace

std::unique_ptr<PtyLine> PtyLine::open_device(const std::string& name, std::string& error) {
  std::unique_ptr<HeldSerialLine> device = HeldSerialLine::take(name, error);
  if (!device) return nullptr;
  // The line serves a duplicate, so that the device's own descriptor is
  // still open to put the settings back once the line has closed it.
  const int served = ::fcntl(device->fd(), F_DUPFD_CLOEXEC, 0);
  int stop[2];
  // Both the duplicate and the stop pipe are close-on-exec; the pipe is non-blocking so the signal
  // handler's write never blocks.
  if (served < 0 || ::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = name + ": " + std::strerror(errno);
    if (served >= 0) ::close(served);
    return nullptr;
  }
  // A device has no slave to hold open (-1), and the user's name for it stands as the slave path.
  std::unique_ptr<PtyLine> line(new PtyLine(served, -1, stop[0], stop[1], name));
  line->device_ = std::move(device);
  return line;
}

std::unique_ptr<ServedLine> open_served_line(const SimOptions& options, std::string& error) {
  if (!options.listen.empty()) return open_listen_line(options.listen, error);
  if (!options.port.empty()) return PtyLine::open_device(options.port, error);
  std::unique_ptr<PtyLine> line = PtyLine::open(error);
  // A failed link drops the new pseudo-terminal along with it; `error` then holds link_to's
  // reason.
  if (line && !options.link.empty() && !line->link_to(options.link, error)) return nullptr;
  return line;
}

StopOnInterrupt::StopOnInterrupt(std::unique_ptr<ServedLine>& line) : line_(line) {
  g_stop_fd = line->stop_fd();
  struct sigaction action {};
  action.sa_handler = on_sim_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // What closing its terminal sends.
  sigaction(SIGHUP, &action, nullptr);
  // A write to a reader that went away then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
}

StopOnInterrupt::~StopOnInterrupt() {
  // Cleared before the line goes, so a late signal never writes to a descriptor the line has
  // closed.
  g_stop_fd = -1;
  line_.reset();
}

}  // namespace focus::sim
