/*
 * Implements the wake handle on Windows as one manual-reset event, created unsignalled, whose
 * handle both `watched` and `raised` hold as an integer. `raise_wake` signals it, `clear_wake`
 * polls and resets it, and `close_wake` closes it and resets the record.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "wake.h"

namespace focus::platform {

bool open_wake(Wake& wake) {
  const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return false;
  wake.watched = wake.raised = reinterpret_cast<std::intptr_t>(event);
  return true;
}

void close_wake(Wake& wake) {
  if (wake.watched != -1) ::CloseHandle(reinterpret_cast<HANDLE>(wake.watched));
  wake = Wake{};
}

void raise_wake(const Wake& wake) noexcept {
  if (wake.raised != -1) ::SetEvent(reinterpret_cast<HANDLE>(wake.raised));
}

bool clear_wake(const Wake& wake) {
  if (wake.watched == -1) return false;
  const HANDLE event = reinterpret_cast<HANDLE>(wake.watched);
  // A zero timeout makes this a poll. A manual-reset event stays signalled until `ResetEvent`, so
  // the reset below readies it for the next raise.
  const bool woken = ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
  ::ResetEvent(event);
  return woken;
}

}  // namespace focus::platform
