// The panel's events (call outcomes, stream results, traffic) handed to
// every open page. A page that falls behind loses its oldest events, never
// holds up the device.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json_output.h"

namespace focus::ctl::panel {

class EventHub {
 public:
  class Subscription {
   public:
    // The next event as one line of JSON; false after `wait` with none, or
    // once the hub is closed (then `closed()` is true).
    bool next(std::string& out, std::chrono::milliseconds wait);
    bool closed();

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
  };

  std::shared_ptr<Subscription> subscribe();
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  void publish(const Json& event);
  // Ends every subscription: the pages' event streams close.
  void close();

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  bool closed_ = false;
};

}  // namespace focus::ctl::panel
