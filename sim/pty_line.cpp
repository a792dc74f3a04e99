#include "pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "serve_clock.h"

namespace focus::sim {

namespace {

std::string reason(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// The most reads from the host in one pass, so that a host that never stops
// writing cannot hold off the device's output or a stop request.
constexpr int kReadsPerPass = 16;
// Longest sleep between looks at the clock when nothing is due.
constexpr int kIdlePollMs = 1000;

}  // namespace

std::unique_ptr<PtyLine> PtyLine::open(std::string& error) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) {
    error = reason("posix_openpt");
    return nullptr;
  }
  char name[128];
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
    error = reason("pseudo-terminal set-up");
    ::close(master);
    return nullptr;
  }
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (slave < 0 || !set_raw_115200_8n1(slave) || ::fcntl(master, F_SETFL, O_NONBLOCK) != 0) {
    error = reason(name);
    close_quietly(slave);
    ::close(master);
    return nullptr;
  }
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = reason("pipe");
    ::close(slave);
    ::close(master);
    return nullptr;
  }
  return std::unique_ptr<PtyLine>(new PtyLine(master, slave, stop[0], stop[1], name));
}

PtyLine::PtyLine(int master, int slave, int stop_read, int stop_write, std::string slave_path)
    : master_(master),
      slave_(slave),
      stop_read_(stop_read),
      stop_write_(stop_write),
      slave_path_(std::move(slave_path)) {}

PtyLine::~PtyLine() {
  // Only the link this line made: one that replaced it since is not ours.
  struct stat found {};
  if (link_made_ && ::lstat(link_path_.c_str(), &found) == 0 && S_ISLNK(found.st_mode) &&
      LinkIdentity{found.st_dev, found.st_ino, found.st_ctim} == *link_made_) {
    ::unlink(link_path_.c_str());
  }
  ::close(master_);
  ::close(slave_);
  ::close(stop_read_);
  ::close(stop_write_);
}

bool PtyLine::link_to(const std::string& path, std::string& error) {
  // symlink() never replaces: whatever is at the path (a file, or a link
  // that may be the user's) stays as it is.
  if (::symlink(slave_path_.c_str(), path.c_str()) != 0) {
    error = errno == EEXIST ? "--link " + path + ": the path exists; focus-sim makes only a new link"
                            : reason(path.c_str());
    return false;
  }
  struct stat made {};
  if (::lstat(path.c_str(), &made) == 0) link_made_ = LinkIdentity{made.st_dev, made.st_ino, made.st_ctim};
  link_path_ = path;
  return true;
}

void PtyLine::request_stop() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(stop_write_, &byte, 1);
}

void PtyLine::send_waiting() {
  while (!transmit_.empty()) {
    const ssize_t put = ::write(master_, transmit_.data(), transmit_.size());
    if (put > 0) {
      transmit_.consume(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    return;  // the host's side is full: poll() tells when there is room
  }
}

void PtyLine::serve(Simulator& sim) {
  const ServeClock clock;
  DropReporter drops(transmit_);
  std::uint8_t buffer[4096];
  for (;;) {
    for (const protocol::Bytes& bytes : sim.take_due(clock.now_ms())) transmit_.queue(bytes);
    send_waiting();
    drops.report(sim, clock.now_ms(), false);

    const int wait_ms = static_cast<int>(clock.wait_ms(sim, kIdlePollMs));
    const short line_events = transmit_.empty() ? POLLIN : POLLIN | POLLOUT;
    pollfd watched[2] = {{master_, line_events, 0}, {stop_read_, POLLIN, 0}};
    if (::poll(watched, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents != 0) break;
    if (watched[0].revents & POLLIN) {
      for (int reads = 0; reads < kReadsPerPass; ++reads) {
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) break;
        sim.receive(buffer, static_cast<std::size_t>(got), clock.now_ms());
      }
    } else if (watched[0].revents & (POLLHUP | POLLERR)) {
      // Not expected while the slave is held open; do not spin if it is.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  drops.report(sim, clock.now_ms(), true);
}

}  // namespace focus::sim
