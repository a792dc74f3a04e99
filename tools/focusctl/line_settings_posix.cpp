/*
 * Opens the port read-only, copies its termios settings and closes it again. It then decodes the
 * speed, character size, parity, stop bits and flow control into a LineSettings.
 */
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "line_settings.h"

namespace focus::ctl {

namespace {

// Maps a termios speed code to its baud rate. B0, or a code missing from the table, gives 0.
unsigned baud_of(speed_t speed) {
  static const std::pair<speed_t, unsigned> kSpeeds[] = {
      {B0, 0},           {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
      {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
      {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600},
  };
  for (const auto& [code, baud] : kSpeeds) {
    if (code == speed) return baud;
  }
  return 0;
}

}  // namespace

std::optional<LineSettings> read_line_settings(const std::string& port, int& os_error) {
  // Non-blocking: a port that waits for carrier must not hang the open.
  const int fd = ::open(port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    os_error = errno;
    return std::nullopt;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    os_error = errno;
    ::close(fd);
    return std::nullopt;
  }
  ::close(fd);
  LineSettings settings;
  settings.baud = baud_of(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: settings.data_bits = 5; break;
    case CS6: settings.data_bits = 6; break;
    case CS7: settings.data_bits = 7; break;
    // CS8 and any other value both read as 8.
    default: settings.data_bits = 8; break;
  }
  if (tio.c_cflag & PARENB) {
#ifdef CMSPAR
    if (tio.c_cflag & CMSPAR) {
      // With CMSPAR the parity bit is fixed: PARODD set means mark and clear means space. Without
      // PARENB the parity stays 'N'.
      settings.parity = (tio.c_cflag & PARODD) ? 'M' : 'S';
    } else
#endif
    {
      settings.parity = (tio.c_cflag & PARODD) ? 'O' : 'E';
    }
  }
  // Moved in as a new string of one character: GCC 12's Release optimiser
  // warns wrongly (-Wrestrict) about assigning a literal here.
  settings.stop_bits = std::string(1, (tio.c_cflag & CSTOPB) ? '2' : '1');
  const bool hardware = (tio.c_cflag & CRTSCTS) != 0;
  // Either XON/XOFF direction counts as software flow control.
  const bool software = (tio.c_iflag & (IXON | IXOFF)) != 0;
  settings.flow = hardware && software ? "RTS/CTS and XON/XOFF"
                  : hardware           ? "RTS/CTS"
                  : software           ? "XON/XOFF"
                                       : "none";
  return settings;
}

}  // namespace focus::ctl
