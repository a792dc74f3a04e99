// The panel's events (call outcomes, stream results, traffic) handed to
// every open page. A page that falls behind loses its oldest events, never
// holds up the device or a thread: a subscriber is woken, not waited for.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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
    // Moves the waiting events (lines of JSON) to `out` and returns true;
    // with none, arms the wake-up and returns false: the next event, or the
    // hub's close, calls it once.
    bool take_or_arm(std::vector<std::string>& out);
    bool closed();

   private:
    friend class EventHub;
    std::mutex mutex_;
    std::deque<std::string> queue_;
    std::size_t dropped_ = 0;
    bool closed_ = false;
    bool armed_ = false;
    std::function<void()> wake_;
  };

  // `wake` runs on the publishing thread: it should only hand the work on.
  std::shared_ptr<Subscription> subscribe(std::function<void()> wake);
  void unsubscribe(const std::shared_ptr<Subscription>& subscription);
  void publish(const Json& event);
  // Ends every subscription: the pages' event streams close.
  void close();

 private:
  static void wake_if_armed(Subscription& subscription);

  std::mutex mutex_;
  std::vector<std::shared_ptr<Subscription>> subscriptions_;
  bool closed_ = false;
};

}  // namespace focus::ctl::panel
