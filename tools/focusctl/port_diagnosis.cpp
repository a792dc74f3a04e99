#include "port_diagnosis.h"

#ifdef _WIN32
#include <windows.h>

#include <cctype>

#include "console_win32.h"
#else
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#endif

namespace focus::ctl {

namespace {

// What focus_init refuses as no serial line, in focus.h's words.
std::string not_a_serial_device(const std::string& port, const std::string& what = "") {
  // With what = "a directory", "/tmp" gives "/tmp is a directory, not a serial device: …". With
  // what empty, it gives "/tmp is not a serial device: …".
  return port + " is " + (what.empty() ? "" : what + ", ") +
         "not a serial device: give the name of a serial line, such as /dev/ttyUSB0, /dev/ttyACM0 or COM3";
}

// "HOST:PORT" of "tcp://HOST:PORT"; the name itself when it has no scheme.
std::string server_address(const std::string& port) {
  const std::size_t scheme = port.find("://");
  return scheme == std::string::npos ? port : port.substr(scheme + 3);
}

// HOST of "tcp://HOST:PORT", brackets and all.
std::string server_host(const std::string& port) {
  const std::string address = server_address(port);
  // The last colon is taken so IPv6 colons inside the brackets are kept: "[::1]:4001" gives
  // "[::1]". For "[::1]" alone the last colon is followed by ']', so the whole address stays. A
  // name with no colon also stays whole.
  const std::size_t colon = address.rfind(':');
  return colon == std::string::npos || address.find(']', colon) != std::string::npos
             ? address
             : address.substr(0, colon);
}

}  // namespace

bool is_network_port(const std::string& port) {
  // rfind with position 0 only matches at the start, so this is a case-sensitive prefix test.
  return port.rfind("tcp://", 0) == 0 || port.rfind("rfc2217://", 0) == 0;
}

std::string network_hint(const std::string& port, NetworkFailure failure) {
  const std::string address = server_address(port);
  switch (failure) {
    case NetworkFailure::refused:
      return "nothing accepted the connection at " + address +
             ": is the server (ser2net, focus-sim --listen) running, and is that its port?";
    case NetworkFailure::timed_out:
      return address +
             " did not answer in time: check the address, that the machine is up and that no firewall drops "
             "the connection";
    case NetworkFailure::unknown_host:
      // Only the host is named, since the port number plays no part in a failed lookup.
      return "no host is called " + server_host(port) + ": check the name, or give its IP address";
    case NetworkFailure::malformed:
      // The whole name is quoted as given, since it may not split into host and port.
      return port +
             " is no network line name: write tcp://HOST:PORT or rfc2217://HOST:PORT, with a port from 1 to "
             "65535 and an IPv6 address in brackets (tcp://[::1]:4001)";
    case NetworkFailure::reset:
      return address +
             " closed the connection at once: another client may hold the line (ser2net serves one at a "
             "time), or the server refuses this host";
    case NetworkFailure::not_rfc2217:
      return address + " does not speak RFC 2217: for a server in raw mode use tcp://" + address;
    case NetworkFailure::other: break;
  }
  // Reached for other and for any value outside the listed cases.
  return "check the address, that the server runs and that the network reaches " + server_host(port);
}

#ifdef _WIN32

int last_os_error() {
  // DWORD narrowed to int so both platforms share one signature. diagnose_open_failure casts it
  // back for FormatMessageA.
  return static_cast<int>(::GetLastError());
}

namespace {

// COM3, "\\.\COM12", NUL, AUX...: names the system gives to devices, which
// are never asked about as files (a busy port must stay "in use").
bool names_a_device(const std::string& port) {
  if (port.rfind("\\\\.\\", 0) == 0) return true;
  std::string upper;
  // The copy is uppercased so "com3" and "nul" match like "COM3" and "NUL".
  for (const char c : port) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (upper == device) return true;
  }
  // Requires at least one character after the prefix and only digits there: "COM12" is true, "COM"
  // and "COM1X" are false.
  return (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) && upper.size() > 3 &&
         upper.find_first_not_of("0123456789", 3) == std::string::npos;
}

// What the file system says the name is: a directory, a file, or neither
// (empty).
std::string file_kind(const std::string& port) {
  if (names_a_device(port)) return "";
  const DWORD attributes = ::GetFileAttributesW(console_utf16(port).c_str());
  // A missing name, or one flagged as a device, gives empty so the error code decides.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "";
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "a directory" : "a file";
}

}  // namespace

OpenFailure diagnose_open_failure(const std::string& port, int os_error) {
  // Zero-filled, so reason is an empty string if FormatMessageA writes nothing.
  char text[256] = {0};
  ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(os_error), 0, text, sizeof text, nullptr);
  std::string reason = text;
  // System messages end in a line break, which is trimmed so " (error N)" stays on the same line,
  // e.g. "Access is denied. (error 5)".
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ')) {
    reason.pop_back();
  }
  reason += " (error " + std::to_string(os_error) + ")";
  // Network names are settled here and never reach the file-system check below.
  if (is_network_port(port)) {
    switch (os_error) {
      case WSAECONNREFUSED: return {reason, network_hint(port, NetworkFailure::refused)};
      case WSAETIMEDOUT: return {reason, network_hint(port, NetworkFailure::timed_out)};
      case WSAHOST_NOT_FOUND:
      case WSANO_DATA: return {reason, network_hint(port, NetworkFailure::unknown_host)};
      // For a network name this code means a malformed name. For a serial name, below, it means no
      // serial line.
      case ERROR_INVALID_PARAMETER: return {reason, network_hint(port, NetworkFailure::malformed)};
      case WSAECONNRESET: return {reason, network_hint(port, NetworkFailure::reset)};
      case WSAEPROTONOSUPPORT: return {reason, network_hint(port, NetworkFailure::not_rfc2217)};
      default: return {reason, network_hint(port, NetworkFailure::other)};
    }
  }
  // Asked before the error code is read: a directory is refused with
  // "access denied", which otherwise reads as a port in use.
  const std::string kind = file_kind(port);
  if (!kind.empty()) return {reason, not_a_serial_device(port, kind)};
  switch (os_error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return {reason, "no port is called " + port +
                          ": check the name under Ports (COM & LPT) in Device Manager, and that the "
                          "adapter is plugged in"};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return {reason,
              port + " is in use: close the other program (terminal, another focusctl) that has it open"};
    // What GetCommState reports for a handle that is no serial line.
    case ERROR_INVALID_FUNCTION:
    case ERROR_INVALID_HANDLE:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER: return {reason, not_a_serial_device(port)};
    default: return {reason, "check the name, the cable and that no other program has " + port + " open"};
  }
}

#else

// Meaningful only when read straight after the failing call, before anything else sets errno.
int last_os_error() {
  return errno;
}

OpenFailure diagnose_open_failure(const std::string& port, int os_error) {
  // For example "Permission denied (errno 13)".
  const std::string reason =
      std::string(std::strerror(os_error)) + " (errno " + std::to_string(os_error) + ")";
  if (is_network_port(port)) {
    switch (os_error) {
      case ECONNREFUSED: return {reason, network_hint(port, NetworkFailure::refused)};
      case ETIMEDOUT: return {reason, network_hint(port, NetworkFailure::timed_out)};
      // ENOENT on a network name is read as a host that could not be found.
      case ENOENT: return {reason, network_hint(port, NetworkFailure::unknown_host)};
      case EINVAL: return {reason, network_hint(port, NetworkFailure::malformed)};
      case ECONNRESET: return {reason, network_hint(port, NetworkFailure::reset)};
      case EPROTO: return {reason, network_hint(port, NetworkFailure::not_rfc2217)};
      default: return {reason, network_hint(port, NetworkFailure::other)};
    }
  }
  // What the name is, asked before the error code is read.
  struct stat status {};
  // stat follows links, so a by-id link to a regular file counts as a file. Character devices and
  // unreachable names fall through to the error code.
  if (::stat(port.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return {reason, not_a_serial_device(port, "a directory")};
    if (S_ISREG(status.st_mode)) return {reason, not_a_serial_device(port, "a file")};
    if (S_ISFIFO(status.st_mode)) return {reason, not_a_serial_device(port, "a fifo")};
  }
  switch (os_error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return {reason, "no port is called " + port +
                          ": check the name (ls /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/) and that the "
                          "adapter is plugged in"};
    case EBUSY:
      return {reason,
              port + " is in use: close the other program (terminal, another focusctl) that has it open"};
    // Both permission codes get the same group-membership hint.
    case EACCES:
    case EPERM:
      return {reason, "no permission for " + port +
                          ": add yourself to the dialout group (sudo usermod -aG dialout $USER) and log in "
                          "again"};
    case ENOTTY:
    case EISDIR:
    case EINVAL: return {reason, not_a_serial_device(port)};
    default: return {reason, "check the name, the cable and that no other program has " + port + " open"};
  }
}

#endif

}  // namespace focus::ctl
