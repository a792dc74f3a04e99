/*
 * The guard stores the connection where the SIGINT handler can reach it and installs that handler,
 * then restores the previous handler when it is destroyed. The handler only sets a flag and
 * cancels the stored connection.
 */
#include "interrupt_cancel.h"

#include <atomic>
#include <csignal>

namespace focus::ctl {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
std::atomic<bool> g_left_alone{false};
std::atomic<DeviceConnection*> g_cancelled_dev{nullptr};
// Lock-free, so the handler's load never waits on a lock that the signal may have interrupted.
static_assert(std::atomic<DeviceConnection*>::is_always_lock_free, "read from a signal handler");

extern "C" void cancel_on_interrupt(int) {
  g_interrupted = 1;
  // The C runtime on Windows resets the handler on each delivery.
  std::signal(SIGINT, cancel_on_interrupt);
  if (DeviceConnection* dev = g_cancelled_dev.load()) focus_cancel(dev);
}

}  // namespace

CancelOnInterrupt::CancelOnInterrupt(DeviceConnection* dev) {
  g_interrupted = 0;
  if (g_left_alone.load()) return;
  g_cancelled_dev.store(dev);
  previous_ = std::signal(SIGINT, cancel_on_interrupt);
  installed_ = true;
}

CancelOnInterrupt::~CancelOnInterrupt() {
  if (!installed_) return;
  // If installing failed, SIG_ERR is not a handler that can be put back, so the default takes its
  // place.
  std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_);
  g_cancelled_dev.store(nullptr);
}

void CancelOnInterrupt::leave_interrupt_alone() {
  g_left_alone.store(true);
}

bool CancelOnInterrupt::interrupted() {
  return g_interrupted != 0;
}

}  // namespace focus::ctl
