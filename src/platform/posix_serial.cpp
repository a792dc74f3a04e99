// The serial line on POSIX termios, behaving as the Windows calls do: an
// exclusive open, the line record read and written whole, and the timeout
// records the library reads under emulated with poll() (read_wait.h).
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "platform/invalid_argument.h"
#include "platform/posix_exclusive_open.h"
#include "platform/read_wait.h"
#include "platform/serial_platform.h"
#include "wake.h"

namespace focus::platform {

namespace {

static_assert(sizeof(termios) <= sizeof(LineSettings::driver_record), "termios fits the line record");

// What a handle points to: the descriptor, the timeout record, which
// termios has no place for, and whether this connection set the line's
// exclusive flag (and so may clear it).
// `wake` turns readable when a wait on the port is to end (wake()).
struct PosixPort {
  int fd;
  SerialTimeouts timeouts;
  bool set_exclusive;
  Wake wake;
  // The code that ended the line (an adapter pulled out), 0 while it is
  // fine (line_error()).
  int gone = 0;
};

// A read or write failing so means the line itself has gone: the device
// behind it was removed or the other end of a pair closed. A transient
// failure (EINTR, EAGAIN) is no such thing.
bool ends_the_line(int error) {
  return error == EIO || error == ENXIO || error == ENODEV;
}

// The tty reports a hang-up: its reads will only ever return end of file.
bool hung_up(int fd) {
  pollfd entry{fd, 0, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLHUP) != 0;
}

// What a wait on the port learnt: the line is ready, the time ran out, or
// a wake ended it (the wake is then consumed).
enum class Waited { ready, timed_out, woken };

// `events` 0 waits for the wake alone: a hung-up line, which poll reports
// whatever is asked, does not end it.
Waited wait_on_port(const PosixPort& port, short events, int timeout_ms) {
  pollfd entries[2] = {{events != 0 ? port.fd : -1, events, 0},
                       {static_cast<int>(port.wake.watched), POLLIN, 0}};
  int ready;
  do {
    ready = ::poll(entries, 2, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready > 0 && entries[1].revents != 0 && clear_wake(port.wake)) return Waited::woken;
  return ready > 0 && entries[0].revents != 0 ? Waited::ready : Waited::timed_out;
}

PosixPort& port_of(PortHandle handle) {
  return *reinterpret_cast<PosixPort*>(handle);
}

struct BaudPair {
  std::uint32_t rate;
  speed_t speed;
};
constexpr BaudPair kBaudRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

speed_t speed_for(std::uint32_t rate) {
  for (const BaudPair& pair : kBaudRates) {
    if (pair.rate == rate) return pair.speed;
  }
  return B115200;
}

std::uint32_t rate_for(speed_t speed) {
  for (const BaudPair& pair : kBaudRates) {
    if (pair.speed == speed) return pair.rate;
  }
  return 0;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until `deadline`, at least 0.
int ms_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd entry{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&entry, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

bool would_block(ssize_t result) {
  return result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Closes `fd` and fails an open with `reason` in errno.
PortHandle refuse(int fd, int reason) {
  ::close(fd);
  errno = reason;
  return kInvalidPort;
}

// The line's exclusive flag (TIOCEXCL) is set, by whoever opened it.
bool held_exclusively(int fd) {
#ifdef TIOCGEXCL
  int exclusive = 0;
  return ::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
#else
  (void)fd;
  return false;
#endif
}

class PosixSerialPlatform final : public SerialPlatform {
 public:
  PortHandle open_port(const char* name) override {
    bool set_exclusive = false;
    const int fd = open_exclusive(name, set_exclusive);
    if (fd < 0) return kInvalidPort;
    auto* port = new (std::nothrow) PosixPort{fd, SerialTimeouts{}, set_exclusive, Wake{}, 0};
    if (port == nullptr || !open_wake(port->wake)) {
      const int reason = port == nullptr ? ENOMEM : errno;
      if (port != nullptr) close_wake(port->wake);
      delete port;
      if (set_exclusive) ::ioctl(fd, TIOCNXCL);
      return refuse(fd, reason);
    }
    return reinterpret_cast<PortHandle>(port);
  }

  bool get_line_settings(PortHandle handle, LineSettings& settings) override {
    termios tio{};
    if (::tcgetattr(port_of(handle).fd, &tio) != 0) return false;
    std::memcpy(settings.driver_record.data(), &tio, sizeof tio);
    settings.baud_rate = rate_for(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
      case CS5: settings.byte_size = 5; break;
      case CS6: settings.byte_size = 6; break;
      case CS7: settings.byte_size = 7; break;
      default: settings.byte_size = 8; break;
    }
    settings.parity = !(tio.c_cflag & PARENB) ? kNoParity : (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
    settings.stop_bits = (tio.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    return true;
  }

  bool set_line_settings(PortHandle handle, const LineSettings& settings) override {
    termios tio{};
    std::memcpy(&tio, settings.driver_record.data(), sizeof tio);
    // Binary clean: no translation, no echo, no signals, no software flow
    // control (it would swallow 0x11 and 0x13 in frames). Hardware flow
    // control (CRTSCTS) and the modem-line handling stay as they were.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (settings.byte_size) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      default: tio.c_cflag |= CS8; break;
    }
    if (settings.parity == kOddParity) tio.c_cflag |= PARENB | PARODD;
    if (settings.parity == kEvenParity) tio.c_cflag |= PARENB;
    if (settings.stop_bits == kTwoStopBits) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed_for(settings.baud_rate));
    ::cfsetospeed(&tio, speed_for(settings.baud_rate));
    return ::tcsetattr(port_of(handle).fd, TCSANOW, &tio) == 0;
  }

  bool get_timeouts(PortHandle handle, SerialTimeouts& timeouts) override {
    timeouts = port_of(handle).timeouts;
    return true;
  }

  bool set_timeouts(PortHandle handle, const SerialTimeouts& timeouts) override {
    port_of(handle).timeouts = timeouts;
    return true;
  }

  bool purge_received(PortHandle handle) override { return ::tcflush(port_of(handle).fd, TCIFLUSH) == 0; }

  // ReadFile under the timeout records of read_wait.h; a read under
  // any other fails with EINVAL and reads nothing.
  bool read(PortHandle handle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count) override {
    PosixPort& port = port_of(handle);
    const SerialTimeouts& t = port.timeouts;
    count = 0;
    const ReadWait wait = read_wait(t);
    if (wait == ReadWait::not_emulated) {
      errno = EINVAL;
      return false;
    }
    if (size == 0) return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(t.read_total_constant);
    // A line known to be gone fails its reads; one that waits still waits
    // out its time (a wake ends it), so that a loop of reads does not spin.
    const auto rest = [&] {
      if (wait == ReadWait::at_once) return;
      for (int left = ms_until(deadline); left != 0; left = ms_until(deadline)) {
        if (wait_on_port(port, 0, left) == Waited::woken) return;
      }
    };
    const auto rest_and_fail = [&](int error) {
      rest();
      errno = error;
      return false;
    };
    if (port.gone != 0) return rest_and_fail(port.gone);
    bool reported_ready = false;
    for (;;) {
      const ssize_t got = ::read(port.fd, buffer, size);
      if (got > 0) {
        count = static_cast<std::uint32_t>(got);
        return true;
      }
      // The read that finds the line gone returns at once.
      if (got < 0 && ends_the_line(errno)) {
        port.gone = errno;
        return false;
      }
      if (got == 0 && hung_up(port.fd)) {
        port.gone = ENODEV;
        errno = ENODEV;
        return false;
      }
      const bool failed = got < 0 && !would_block(got);
      if (wait == ReadWait::at_once) return !failed;
      if (failed || reported_ready) {
        // A line that cannot deliver for another reason waits out its time
        // as a quiet one does, rather than spin; a wake still ends it.
        if (failed) return rest_and_fail(errno);
        rest();
        return true;
      }
      const int wait_ms = ms_until(deadline);
      if (wait_ms == 0) return true;
      const Waited waited = wait_on_port(port, POLLIN, wait_ms);
      if (waited == Waited::woken) return true;
      reported_ready = waited == Waited::ready;
    }
  }

  // WriteFile under COMMTIMEOUTS: gives up after multiplier x size +
  // constant ms (never, when both are 0) and reports what went out.
  bool write(PortHandle handle, const std::uint8_t* data, std::uint32_t size,
             std::uint32_t& written) override {
    PosixPort& port = port_of(handle);
    const SerialTimeouts& t = port.timeouts;
    written = 0;
    if (port.gone != 0) {
      errno = port.gone;
      return false;
    }
    const std::uint64_t total_ms = std::uint64_t{t.write_total_multiplier} * size + t.write_total_constant;
    const auto deadline = Clock::now() + std::chrono::milliseconds(total_ms);
    while (written < size) {
      const ssize_t put = ::write(port.fd, data + written, size - written);
      if (put > 0) {
        written += static_cast<std::uint32_t>(put);
        continue;
      }
      if (!would_block(put)) {
        if (ends_the_line(errno)) port.gone = errno;
        return false;
      }
      const int wait_ms = total_ms == 0 ? -1 : ms_until(deadline);
      if (wait_ms == 0) return true;
      wait_for(port.fd, POLLOUT, wait_ms);
    }
    return true;
  }

  bool close_port(PortHandle handle) override {
    PosixPort* port = &port_of(handle);
    if (port->set_exclusive) ::ioctl(port->fd, TIOCNXCL);
    const bool closed = ::close(port->fd) == 0;
    close_wake(port->wake);
    delete port;
    return closed;
  }

  void sleep_ms(std::uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  void wake(PortHandle handle) noexcept override { raise_wake(port_of(handle).wake); }

  void rearm(PortHandle handle) override { clear_wake(port_of(handle).wake); }

  int line_error(PortHandle handle) const override {
    return handle == kInvalidPort ? 0 : port_of(handle).gone;
  }

  void pause(PortHandle handle, std::uint32_t ms) override {
    const PosixPort& port = port_of(handle);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const int wait_ms = ms_until(deadline);
      if (wait_ms == 0) return;
      if (wait_on_port(port, 0, wait_ms) == Waited::woken) return;
    }
  }

  std::uint64_t tick_ms() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  }
};

}  // namespace

int open_exclusive(const char* name, bool& set_exclusive) {
  set_exclusive = false;
  // Non-blocking, so that neither the open nor a read waits for a carrier;
  // the library's timeout records decide how long each of its calls waits.
  const int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const auto refused = [fd](int reason) {
    ::close(fd);
    errno = reason;
    return -1;
  };
  // What is no serial line is refused for that, whoever holds it.
  if (!::isatty(fd)) return refused(ENOTTY);
  // Another program's exclusive flag stops an ordinary user in open();
  // root gets through, and must neither touch that program's line nor
  // clear its flag.
  if (held_exclusively(fd)) return refused(EBUSY);
  // Exclusive like share mode 0: the lock refuses a second open from this
  // or any other process (TIOCEXCL alone does not stop root).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return refused(errno == EWOULDBLOCK ? EBUSY : errno);
  set_exclusive = ::ioctl(fd, TIOCEXCL) == 0;
  return fd;
}

SerialPlatform& system_platform() {
  static PosixSerialPlatform platform;
  return platform;
}

void note_invalid_argument() {
  errno = EINVAL;
}

}  // namespace focus::platform
