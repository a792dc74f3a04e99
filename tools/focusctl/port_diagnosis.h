// Why a port could not be opened, and what to do about it.
#pragma once

#include <string>

namespace focus::ctl {

// The operating system's error right after a failed open: errno, or
// GetLastError() on Windows.
int last_os_error();

struct OpenFailure {
  std::string reason;  // the system's own words
  std::string hint;    // the likely fix
};

// For a serial port, or for a network line ("tcp://HOST:PORT",
// "rfc2217://HOST:PORT"), whose hints speak of the server and the network.
OpenFailure diagnose_open_failure(const std::string& port, int os_error);

// Why a network line was not opened, as the library's codes tell it.
enum class NetworkFailure { refused, timed_out, unknown_host, malformed, reset, not_rfc2217, other };

// Whether `port` names a network line rather than a serial port.
bool is_network_port(const std::string& port);
// What to do about `failure` of the network line `port`.
std::string network_hint(const std::string& port, NetworkFailure failure);

}  // namespace focus::ctl
