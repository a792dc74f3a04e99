// A call's stay inside the library, so that another thread can end it
// (focus_cancel) or wait for it to leave (focus_close). Calls on one
// connection come one at a time; each gets a number of its own, so a
// cancel meant for one call never reaches a later one.
#pragma once

#include <cstdint>

#include "connection/device_connection.h"

namespace focus::connection {

// Marks the call in progress from construction to destruction: the wake
// left over from an earlier cancel is forgotten as it begins, and a
// focus_close waiting for it is told when it has left.
class CallGuard {
 public:
  explicit CallGuard(DeviceConnection& connection);
  ~CallGuard();
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;

 private:
  DeviceConnection& connection_;
};

// Whether the call in progress was cancelled.
bool cancel_requested(const DeviceConnection& connection);

// Ends the call in progress, if any, at its next wait or before it writes.
// Only atomics and the line's wake: safe from a signal handler on POSIX.
void cancel_call(DeviceConnection& connection) noexcept;

// Cancels the call in progress and returns once it has left the library.
void await_no_call(DeviceConnection& connection);

}  // namespace focus::connection
