/*
 * Wraps focus_set_capture with messages built from errno: a path starts the capture and a null
 * path stops it.
 */
#include "line_capture.h"

#include <cerrno>
#include <cstring>

namespace focus::ctl {

bool start_capture(DeviceConnection* dev, const std::string& path, std::uint64_t limit, std::string& error) {
  // Cleared first so that an errno left by earlier code is not reported. If it is still 0 after
  // the failure, the message says "unknown error".
  errno = 0;
  if (focus_set_capture(dev, path.c_str(), limit) == FOCUS_OK) return true;
  const int reason = errno;
  error = "cannot write --capture " + path + ": " + (reason != 0 ? std::strerror(reason) : "unknown error");
  return false;
}

bool stop_capture(DeviceConnection* dev, const std::string& path, std::uint64_t limit, bool& at_limit,
                  std::string& message) {
  errno = 0;
  if (focus_set_capture(dev, nullptr, 0) == FOCUS_OK) return true;
  const int reason = errno;
  // EFBIG is read as the capture reaching its limit rather than as a failed write.
  at_limit = reason == EFBIG;
  if (at_limit) {
    message = "the capture " + path + " stopped at its limit of " + std::to_string(limit) +
              " bytes (--capture-limit); the traffic after that is not in it";
  } else {
    message =
        "the capture " + path + " stopped early: " + (reason != 0 ? std::strerror(reason) : "unknown error");
  }
  return false;
}

}  // namespace focus::ctl
