/*
 * Shows a "waiting for the device" line on stderr, counting seconds, while a slow call runs. A
 * WaitNotice is made before the call and destroyed after it; its thread prints nothing if the call
 * ends within kShowAfterMs, then updates the line every 500 ms until the destructor wakes it and
 * erases the line.
 */
#include "wait_notice.h"

#include <chrono>
#include <cstdio>

#include "console_text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace focus::ctl {

bool stderr_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return ::isatty(STDERR_FILENO) != 0;
#endif
}

WaitNotice::WaitNotice(bool enabled, std::string what) : what_(std::move(what)) {
  // The thread starts only when enabled; otherwise the destructor does nothing.
  if (enabled) thread_ = std::thread([this] { run(); });
}

WaitNotice::~WaitNotice() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // `done_` is set under the lock so the waiting thread cannot miss the wakeup between its check
    // and its wait.
    done_ = true;
  }
  wake_.notify_one();
  thread_.join();
  // `shown_` is written by the thread under the lock and read only after join, so this read is
  // ordered after every write.
  if (shown_) {
    // Spaces 40 wider than `what_` cover the line's fixed text and the seconds, then the cursor
    // returns to the start of the line.
    print_text(stderr, "\r%*s\r", static_cast<int>(what_.size()) + 40, "");
    std::fflush(stderr);
  }
}

void WaitNotice::run() {
  using namespace std::chrono;
  const auto start = steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  // If done within the delay, the notice never appears.
  if (wake_.wait_for(lock, milliseconds(kShowAfterMs), [this] { return done_; })) return;
  for (;;) {
    const double seconds = duration<double>(steady_clock::now() - start).count();
    print_text(stderr, "\rwaiting for the device (%s) %.0f s ...", what_.c_str(), seconds);
    std::fflush(stderr);
    shown_ = true;
    if (wake_.wait_for(lock, milliseconds(500), [this] { return done_; })) return;
  }
}

}  // namespace focus::ctl
