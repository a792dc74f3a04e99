#include "connection/call_guard.h"

namespace focus::connection {

static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "a cancel from a signal handler takes no lock");

CallGuard::CallGuard(DeviceConnection& connection) : connection_(connection) {
  std::uint32_t number = connection.last_call_number + 1;
  if (number == 0) number = 1;  // 0 means "no call"
  connection.last_call_number = number;
  if (connection.port != platform::kInvalidPort) {
    connection.traced.backend().rearm(connection.port);
  }
  connection.call_in_progress.store(number);
}

CallGuard::~CallGuard() {
  // The last touch of the connection: a focus_close waiting on another
  // thread may release it as soon as the lock is let go.
  std::lock_guard<std::mutex> lock(connection_.call_left_lock);
  connection_.call_in_progress.store(0);
  connection_.call_left.notify_all();
}

bool cancel_requested(const DeviceConnection& connection) {
  const std::uint32_t running = connection.call_in_progress.load();
  return running != 0 && connection.cancelled_call.load() == running;
}

void cancel_call(DeviceConnection& connection) noexcept {
  const std::uint32_t running = connection.call_in_progress.load();
  if (running == 0) return;
  // Noted before the wake, so that the woken wait finds it. When the call
  // ended meanwhile, the number belongs to no later call, and the wake
  // ends at most one wait of a later call early, which then waits on.
  connection.cancelled_call.store(running);
  if (connection.port != platform::kInvalidPort) {
    connection.traced.backend().wake(connection.port);
  }
}

void await_no_call(DeviceConnection& connection) {
  cancel_call(connection);
  std::unique_lock<std::mutex> lock(connection.call_left_lock);
  connection.call_left.wait(lock, [&] { return connection.call_in_progress.load() == 0; });
}

}  // namespace focus::connection
