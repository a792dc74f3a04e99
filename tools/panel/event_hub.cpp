#include "event_hub.h"

#include <algorithm>

namespace focus::ctl::panel {

namespace {

// About a minute of a fast stream with its traffic.
constexpr std::size_t kMaxQueued = 50000;

}  // namespace

bool EventHub::Subscription::next(std::string& out, std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, wait, [&] { return closed_ || !queue_.empty() || dropped_ > 0; });
  if (dropped_ > 0) {
    Json note = Json::object();
    note["type"] = "dropped";
    note["count"] = dropped_;
    dropped_ = 0;
    out = json_line(note);
    return true;
  }
  if (closed_ || queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

bool EventHub::Subscription::closed() {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe() {
  auto subscription = std::make_shared<Subscription>();
  std::lock_guard lock(mutex_);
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
    subscription->ready_.notify_one();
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
    subscription->ready_.notify_all();
  }
}

}  // namespace focus::ctl::panel
