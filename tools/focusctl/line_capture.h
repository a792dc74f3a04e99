// --capture FILE: the connection's line captured by the library
// (focus_set_capture) from the moment the device is open until it closes.
#pragma once

#include <cstdint>
#include <string>

#include "focus.h"

namespace focus::ctl {

// --capture-limit's default: 1 GB.
inline constexpr std::uint64_t kDefaultCaptureLimit = 1'000'000'000u;

// What --capture asks of a run: the file (none when empty) and its limit.
struct CaptureRequest {
  std::string path;
  std::uint64_t limit = kDefaultCaptureLimit;
};

// Starts the capture to `path`. False, with "cannot write --capture PATH:
// REASON", when the file cannot be made: nothing has been sent.
bool start_capture(DeviceConnection* dev, const std::string& path, std::uint64_t limit, std::string& error);

// Stops it. False, with the message to show, when the capture was cut
// short; `at_limit` tells whether by the limit (the run itself is fine) or
// by a failed write.
bool stop_capture(DeviceConnection* dev, const std::string& path, std::uint64_t limit, bool& at_limit,
                  std::string& message);

}  // namespace focus::ctl
