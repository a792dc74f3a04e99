/*
 * Runs submitted jobs one at a time, in arrival order, on its own thread. submit, stop and run
 * share the mutex, the stopping flag and the queue. The destructor stops before joining so that
 * run returns.
 */
#include "device_worker.h"

namespace focus::ctl::panel {

DeviceWorker::DeviceWorker(std::size_t max_waiting) : max_waiting_(max_waiting), thread_([this] { run(); }) {}

DeviceWorker::~DeviceWorker() {
  stop();
  thread_.join();
}

bool DeviceWorker::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || waiting_.size() >= max_waiting_) return false;
    waiting_.push_back(std::move(job));
  }
  changed_.notify_one();
  return true;
}

void DeviceWorker::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // The dropped jobs, and whatever they hold, are destroyed after the lock is released, when
    // `dropped` goes out of scope.
    dropped.swap(waiting_);
  }
  changed_.notify_one();
}

void DeviceWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      job = std::move(waiting_.front());
      waiting_.pop_front();
    }
    job();
  }
}

}  // namespace focus::ctl::panel
