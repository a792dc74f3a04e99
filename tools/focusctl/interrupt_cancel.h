// Ctrl-C while a call waits cancels that call (focus_cancel) instead of
// killing focusctl, so that it can say what was cancelled and send
// nothing more.
#pragma once

#include <csignal>

#include "focus.h"

namespace focus::ctl {

// Routes SIGINT to focus_cancel(dev) for its lifetime, then puts the
// handler before it back. focus_cancel is async-signal-safe on POSIX; on
// Windows the C runtime runs the handler on a thread of its own.
class CancelOnInterrupt {
 public:
  explicit CancelOnInterrupt(DeviceConnection* dev);
  ~CancelOnInterrupt();
  CancelOnInterrupt(const CancelOnInterrupt&) = delete;
  CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;

  // Whether Ctrl-C came while this guard stood.
  static bool interrupted();
  // For a program that handles SIGINT itself (the panel, whose Ctrl-C ends
  // the server and then cancels the call): from now on the guards leave
  // SIGINT as it is.
  static void leave_interrupt_alone();

 private:
  void (*previous_)(int) = SIG_DFL;
  bool installed_ = false;
};

}  // namespace focus::ctl
