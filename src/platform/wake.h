// A wake-up a line's waits watch beside the line itself (focus_cancel): an
// eventfd on Linux, a pipe elsewhere on POSIX, a manual-reset event on
// Windows.
#pragma once

#include <cstdint>

namespace focus::platform {

struct Wake {
  // What a wait watches, and where raise_wake() writes; the same
  // descriptor or handle except for a pipe's two ends.
  std::intptr_t watched = -1;
  std::intptr_t raised = -1;
};

// Non-blocking and close-on-exec on POSIX. False, with the system's reason
// in errno / GetLastError(), when none could be made.
bool open_wake(Wake& wake);
void close_wake(Wake& wake);
// Async-signal-safe on POSIX, and keeps errno. A wake raised twice is one.
void raise_wake(const Wake& wake) noexcept;
// Forgets a raised wake; true when there was one.
bool clear_wake(const Wake& wake);

}  // namespace focus::platform
