// The exclusive open of a serial line on POSIX, shared by the library's
// port and the simulator's: one way to say "this line is taken".
#pragma once

namespace focus::platform {

// Opens the serial line `name` read-write, non-blocking, as no controlling
// terminal, and takes it for this descriptor alone: a second open from this
// or any other process is refused with EBUSY, and so is a line another
// program holds with the exclusive flag, even for root. What is no serial
// line is refused with ENOTTY. `set_exclusive` tells whether this open set
// the exclusive flag, which only its owner may clear. The descriptor, or -1
// with errno set.
int open_exclusive(const char* name, bool& set_exclusive);

}  // namespace focus::platform
