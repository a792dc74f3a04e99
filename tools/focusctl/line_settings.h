// A serial port's line settings as the driver holds them, read without
// changing them or writing anything.
#pragma once

#include <optional>
#include <string>

namespace focus::ctl {

struct LineSettings {
  unsigned baud = 0;
  unsigned data_bits = 8;
  char parity = 'N';            // N, E, O, M (mark), S (space)
  std::string stop_bits = "1";  // 1, 1.5, 2
  std::string flow = "none";    // none, RTS/CTS, XON/XOFF, RTS/CTS and XON/XOFF
};

// Opens `port` (the name to open: "\\.\COM10" on Windows), reads its
// settings and closes it. Null, with the system's error number in
// `os_error`, when it cannot be opened or is no serial line.
std::optional<LineSettings> read_line_settings(const std::string& port, int& os_error);

}  // namespace focus::ctl
