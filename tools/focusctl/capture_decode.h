// decode --capture FILE: a capture (focusctl --capture, focus_set_capture,
// or any pcapng of link type 250) printed as --trace prints the traffic.
#pragma once

#include <string>

namespace focus::ctl {

// 0 when the whole file was read; 1, with the file and the offset where it
// went wrong, when it cannot be read or is cut short or corrupt (what came
// before is printed).
int run_decode_capture(const std::string& path, bool json);

}  // namespace focus::ctl
