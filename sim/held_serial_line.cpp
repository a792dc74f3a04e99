#include "held_serial_line.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_exclusive_open.h"

namespace focus::sim {

struct HeldSerialLine::Settings {
  termios tio;
};

namespace {

bool set_raw_115200_8n1(int fd, termios tio) {
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B115200);
  ::cfsetospeed(&tio, B115200);
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

std::unique_ptr<HeldSerialLine> HeldSerialLine::take(const std::string& name, std::string& error) {
  const int fd = platform::open_exclusive(name.c_str());
  if (fd < 0) {
    error = name + ": " + std::strerror(errno);
    return nullptr;
  }
  // Reading the settings is the test the library makes: what has none
  // (ENOTTY) is no serial line.
  auto found = std::make_unique<Settings>();
  if (::tcgetattr(fd, &found->tio) != 0 || !set_raw_115200_8n1(fd, found->tio)) {
    const int reason = errno;
    error = name + ": " +
            (reason == ENOTTY ? "not a serial line (" + std::string(std::strerror(reason)) + ")"
                              : std::string(std::strerror(reason)));
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<HeldSerialLine>(new HeldSerialLine(fd, std::move(found)));
}

HeldSerialLine::HeldSerialLine(int fd, std::unique_ptr<Settings> found) : fd_(fd), found_(std::move(found)) {}

HeldSerialLine::~HeldSerialLine() {
  ::tcsetattr(fd_, TCSANOW, &found_->tio);
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

}  // namespace focus::sim
