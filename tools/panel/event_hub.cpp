/*
 * Fans each published event out, as one JSON line, to every subscription's own bounded queue,
 * taking the hub's lock and then each subscription's lock. A subscriber drains its queue with
 * take_or_arm; if it finds nothing it arms, and the next publish or close calls its wake function
 * once and disarms it. When a queue overflows, its oldest line is dropped and counted, and the
 * count reaches the subscriber as a "dropped" note ahead of the lines still queued.
 */
#include "event_hub.h"

#include <algorithm>

namespace focus::ctl::panel {

namespace {

// About a minute of a fast stream with its traffic.
constexpr std::size_t kMaxQueued = 50000;

}  // namespace

bool EventHub::Subscription::take_or_arm(std::vector<std::string>& out) {
  std::lock_guard lock(mutex_);
  // The note comes first, so the page learns of the gap before it sees the lines that followed it.
  if (dropped_ > 0) {
    Json note = Json::object();
    note["type"] = "dropped";
    note["count"] = dropped_;
    dropped_ = 0;
    out.push_back(json_line(note));
  }
  while (!queue_.empty()) {
    out.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  // A closed subscription is never armed: after close() no wake would come, so its stream ends at
  // this empty take instead.
  armed_ = out.empty() && !closed_;
  return !out.empty();
}

bool EventHub::Subscription::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

void EventHub::wake_if_armed(Subscription& subscription) {
  bool wake = false;
  {
    std::lock_guard lock(subscription.mutex_);
    wake = subscription.armed_;
    subscription.armed_ = false;
  }
  // The wake runs outside the subscription's lock, so take_or_arm can run during it; it is still
  // under the hub's lock in publish and close.
  if (wake) subscription.wake_();
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe(std::function<void()> wake) {
  auto subscription = std::make_shared<Subscription>();
  subscription->wake_ = std::move(wake);
  std::lock_guard lock(mutex_);
  // A subscription made after close() starts closed, so its first empty take ends the stream.
  subscription->closed_ = closed_;
  subscriptions_.push_back(subscription);
  return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
  std::lock_guard lock(mutex_);
  subscriptions_.erase(std::remove(subscriptions_.begin(), subscriptions_.end(), subscription),
                       subscriptions_.end());
}

void EventHub::publish(const Json& event) {
  const std::string line = json_line(event);
  std::lock_guard lock(mutex_);
  for (const auto& subscription : subscriptions_) {
    {
      std::lock_guard queue_lock(subscription->mutex_);
      if (subscription->queue_.size() >= kMaxQueued) {
        subscription->queue_.pop_front();
        ++subscription->dropped_;
      }
      subscription->queue_.push_back(line);
    }
    wake_if_armed(*subscription);
  }
}

void EventHub::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& subscription : subscriptions_) {
    {
      std::lock_guard queue_lock(subscription->mutex_);
      subscription->closed_ = true;
    }
    wake_if_armed(*subscription);
  }
}

}  // namespace focus::ctl::panel
