/*
 * Opens the COM port with no sharing and reads its DCB with GetCommState. It then closes the
 * handle and turns the DCB's fields into a LineSettings.
 */
#include <windows.h>

#include "line_settings.h"

namespace focus::ctl {

std::optional<LineSettings> read_line_settings(const std::string& port, int& os_error) {
  HANDLE handle =
      CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    os_error = static_cast<int>(GetLastError());
    return std::nullopt;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  const BOOL read = GetCommState(handle, &dcb);
  // The error is saved before CloseHandle, which could change the last error.
  if (!read) os_error = static_cast<int>(GetLastError());
  CloseHandle(handle);
  if (!read) return std::nullopt;
  LineSettings settings;
  settings.baud = static_cast<unsigned>(dcb.BaudRate);
  settings.data_bits = dcb.ByteSize;
  // Indexed by the DCB parity constant, from 0 for none to 4 for space; a value past the table
  // shows '?'.
  static const char kParity[] = {'N', 'O', 'E', 'M', 'S'};
  settings.parity = dcb.Parity < sizeof kParity ? kParity[dcb.Parity] : '?';
  settings.stop_bits = dcb.StopBits == TWOSTOPBITS ? "2" : dcb.StopBits == ONE5STOPBITS ? "1.5" : "1";
  // Hardware flow means CTS is watched on output or RTS runs as a handshake.
  const bool hardware = dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE;
  const bool software = dcb.fOutX || dcb.fInX;
  settings.flow = hardware && software ? "RTS/CTS and XON/XOFF"
                  : hardware           ? "RTS/CTS"
                  : software           ? "XON/XOFF"
                                       : "none";
  return settings;
}

}  // namespace focus::ctl
