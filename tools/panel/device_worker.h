// The one thread that makes the panel's device calls, in the order they
// came: the network side never waits for the device, and the device never
// waits for a connection.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace focus::ctl::panel {

class DeviceWorker {
 public:
  explicit DeviceWorker(std::size_t max_waiting);
  // Finishes the running job and joins; waiting jobs are dropped.
  ~DeviceWorker();
  DeviceWorker(const DeviceWorker&) = delete;
  DeviceWorker& operator=(const DeviceWorker&) = delete;

  // False when `max_waiting` jobs already wait, or after stop().
  bool submit(std::function<void()> job);
  // Takes no more jobs and drops the waiting ones; the running one ends
  // at its own bound.
  void stop();

 private:
  void run();

  std::size_t max_waiting_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace focus::ctl::panel
