// The exclusive open of a serial line on POSIX, shared by the library's
// port and the simulator's: one way to say "this line is taken".
#pragma once

namespace focus::platform {

// Opens `name` read-write, non-blocking, as no controlling terminal, and
// takes it for this descriptor alone: a second open from this or any other
// process is refused with EBUSY. The descriptor, or -1 with errno set.
int open_exclusive(const char* name);

}  // namespace focus::platform
