// The system's own code for "invalid argument", for a refusal the library
// decides before it asks the system anything.
#pragma once

namespace focus::platform {

// Sets errno to EINVAL and, on Windows, the thread's last error to
// ERROR_INVALID_PARAMETER, as a failed system call would.
void note_invalid_argument();

}  // namespace focus::platform
