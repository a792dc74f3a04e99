/*
 * Holds a named serial line for the simulator: it opens the line exclusively, keeps the termios
 * settings it found, and switches it to raw 115200 8N1 with reads that return at once. On
 * destruction it writes the kept settings back, releases exclusivity if it set it, and closes the
 * line.
 */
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

// Why a name cannot be served, as the library would refuse it.
std::string refusal(int reason) {
  if (reason == ENOTTY) return "not a serial line (" + std::string(std::strerror(reason)) + ")";
  return std::strerror(reason);
}

}  // namespace

bool set_raw_115200_8n1(int fd) {
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  // cfmakeraw gives 8 data bits and no parity; clearing CSTOPB gives one stop bit, hence 8N1.
  tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  tio.c_cflag |= CLOCAL | CREAD;
  // With VMIN and VTIME both 0, read returns at once with whatever is there, possibly nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B115200);
  ::cfsetospeed(&tio, B115200);
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

std::unique_ptr<HeldSerialLine> HeldSerialLine::take(const std::string& name, std::string& error) {
  bool set_exclusive = false;
  const int fd = platform::open_exclusive(name.c_str(), set_exclusive);
  if (fd < 0) {
    error = name + ": " + refusal(errno);
    return nullptr;
  }
  // Reading the settings is the test the library makes: what has none
  // (ENOTTY) is no serial line.
  auto found = std::make_unique<Settings>();
  // The settings are saved before raw mode is set, so the destructor puts back what the line had.
  if (::tcgetattr(fd, &found->tio) != 0 || !set_raw_115200_8n1(fd)) {
    error = name + ": " + refusal(errno);
    // Exclusivity is released only if this open set it, so a lock held by something else stays.
    if (set_exclusive) ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<HeldSerialLine>(new HeldSerialLine(fd, std::move(found), set_exclusive));
}

HeldSerialLine::HeldSerialLine(int fd, std::unique_ptr<Settings> found, bool set_exclusive)
    : fd_(fd), found_(std::move(found)), set_exclusive_(set_exclusive) {}

HeldSerialLine::~HeldSerialLine() {
  ::tcsetattr(fd_, TCSANOW, &found_->tio);
  if (set_exclusive_) ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

}  // namespace focus::sim
