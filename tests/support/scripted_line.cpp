/*
 * Implements the scripted serial platform. Every platform call is first appended to calls_ with
 * the virtual time now_, then answered from state the test set up. Device bytes wait in arrivals_,
 * sorted by time, until a read takes the ones due at now_. A read in the first-bytes-within-total
 * mode moves now_ on to the next arrival, the line's end or its timeout, and wait_until runs a
 * scheduled action along the way. wake() ends such a wait or a pause early.
 */
#include "scripted_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/read_wait.h"

namespace focus::testing {

void ScriptedLine::arrive_at(std::uint64_t at, const Bytes& bytes) {
  // The comparison puts a new arrival after any others at the same time, so arrive_at(5, A) then
  // arrive_at(5, B) reads as AB.
  const auto later = std::upper_bound(arrivals_.begin(), arrivals_.end(), at,
                                      [](std::uint64_t t, const Arrival& a) { return t < a.at; });
  arrivals_.insert(later, Arrival{at, bytes});
}

std::vector<Call> ScriptedLine::calls_of(Call::Kind kind) const {
  std::vector<Call> found;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(found),
               [kind](const Call& call) { return call.kind == kind; });
  return found;
}

Bytes ScriptedLine::written() const {
  Bytes all;
  for (const Call& call : calls_of(Call::write)) all.insert(all.end(), call.bytes.begin(), call.bytes.end());
  return all;
}

std::size_t ScriptedLine::pending_bytes() const {
  std::size_t total = 0;
  for (const Arrival& arrival : arrivals_) total += arrival.bytes.size();
  return total;
}

Call& ScriptedLine::record(Call::Kind kind) {
  // The returned reference is good only until the next record, since push_back may reallocate
  // calls_.
  calls_.push_back(Call{kind, now_, {}, 0, {}});
  return calls_.back();
}

platform::PortHandle ScriptedLine::open_port(const char* name) {
  record(Call::open);
  opened_name_ = name;
  if (open_error_ != 0) {
    errno = open_error_;
    return platform::kInvalidPort;
  }
  return kPort;
}

bool ScriptedLine::get_line_settings(platform::PortHandle, platform::LineSettings& settings) {
  record(Call::get_line);
  if (get_line_error_ != 0) {
    errno = get_line_error_;
    return false;
  }
  settings = line_;
  return true;
}

bool ScriptedLine::set_line_settings(platform::PortHandle, const platform::LineSettings& settings) {
  record(Call::set_line);
  line_ = settings;
  return true;
}

bool ScriptedLine::get_timeouts(platform::PortHandle, SerialTimeouts& timeouts) {
  Call& call = record(Call::get_timeouts);
  if (get_timeouts_fails_) return false;
  timeouts = timeouts_;
  call.timeouts = timeouts_;
  return true;
}

bool ScriptedLine::set_timeouts(platform::PortHandle, const SerialTimeouts& timeouts) {
  record(Call::set_timeouts).timeouts = timeouts;
  timeouts_ = timeouts;
  return true;
}

bool ScriptedLine::purge_received(platform::PortHandle) {
  record(Call::purge);
  while (!arrivals_.empty() && arrivals_.front().at <= now_) arrivals_.pop_front();
  return true;
}

bool ScriptedLine::read(platform::PortHandle, std::uint8_t* buffer, std::uint32_t size,
                        std::uint32_t& count) {
  // The hook runs before this read is recorded, so any calls it makes appear first.
  if (read_hook_) read_hook_(*this);
  Call& call = record(Call::read);
  call.size = size;
  call.timeouts = timeouts_;
  count = 0;
  // A wake pending from before the read returns it at once with no bytes.
  if (woken_) {
    woken_ = false;
    call.returned_at = now_;
    return true;
  }
  if (reads_fail_at_once_) return false;
  if (reads_empty_at_once_) return true;
  // Under {MAXDWORD, MAXDWORD, T} a read on a quiet line waits up to T for
  // the first byte; the wait moves the clock on.
  const bool waits = platform::read_wait(timeouts_) == platform::ReadWait::first_bytes_within_total;
  if (gone()) {
    // What arrived before the line went is still read, then nothing more.
    while (!arrivals_.empty() && arrivals_.back().at > end_at_) arrivals_.pop_back();
    if (arrivals_.empty()) return false;
  }
  if (waits) {
    std::uint64_t until = now_ + timeouts_.read_total_constant;
    // The wait is cut short at the line's end when that falls inside it: now 1000, total constant
    // 200 and end 1050 give until 1050.
    if (end_code_ != 0 && end_at_ >= now_ && end_at_ < until) until = end_at_;
    const bool quiet = reads_fail_ || arrivals_.empty() || arrivals_.front().at > now_;
    if (quiet) {
      wait_until((!reads_fail_ && !arrivals_.empty() && arrivals_.front().at < until) ? arrivals_.front().at
                                                                                      : until);
    }
    call.returned_at = now_;
    if (woken_) {
      woken_ = false;
      return true;
    }
  }
  if (reads_fail_ || (gone() && (arrivals_.empty() || arrivals_.front().at > now_))) return false;
  // Overflow is applied after the wait, so bytes that came during the wait count against the
  // capacity.
  drop_overflow();
  // An arrival larger than the space left is split; its remainder stays at the front for the next
  // read.
  while (count < size && !arrivals_.empty() && arrivals_.front().at <= now_) {
    Bytes& bytes = arrivals_.front().bytes;
    const std::size_t take = std::min<std::size_t>(size - count, bytes.size());
    std::copy_n(bytes.begin(), take, buffer + count);
    call.bytes.insert(call.bytes.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    count += static_cast<std::uint32_t>(take);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (bytes.empty()) arrivals_.pop_front();
  }
  return true;
}

// Bytes leave the driver only when read or purged, so what arrived since
// then and does not fit is what was lost.
void ScriptedLine::drop_overflow() {
  std::size_t held = 0;
  for (auto arrival = arrivals_.begin(); arrival != arrivals_.end() && arrival->at <= now_;) {
    // With capacity 10 and due arrivals of 6 and 8 bytes, the second keeps 4 and adds 4 to
    // lost_bytes_; later due arrivals keep nothing and are erased.
    const std::size_t fits = held < driver_capacity_ ? driver_capacity_ - held : 0;
    if (arrival->bytes.size() > fits) {
      lost_bytes_ += arrival->bytes.size() - fits;
      arrival->bytes.resize(fits);
    }
    held += arrival->bytes.size();
    arrival = arrival->bytes.empty() ? arrivals_.erase(arrival) : arrival + 1;
  }
}

bool ScriptedLine::write(platform::PortHandle, const std::uint8_t* data, std::uint32_t size,
                         std::uint32_t& written) {
  written = gone() ? 0 : std::min(size, write_limit_);
  Bytes bytes(data, data + written);
  record(Call::write).bytes = bytes;
  if (reaction_ && written > 0) reaction_(*this, bytes);
  return written == size;
}

bool ScriptedLine::close_port(platform::PortHandle) {
  record(Call::close);
  closed_ = true;
  return true;
}

void ScriptedLine::sleep_ms(std::uint32_t ms) {
  record(Call::sleep).size = ms;
  now_ += ms;
  if (sleep_hook_) sleep_hook_(*this);
}

void ScriptedLine::wait_until(std::uint64_t until) {
  // The action is moved out and cleared before it runs, so it runs once even if it schedules
  // another.
  if (action_ && action_at_ >= now_ && action_at_ <= until) {
    now_ = action_at_;
    const std::function<void()> action = std::move(action_);
    action_ = nullptr;
    action();
    // If the action woke the line, the clock stays at the action's time.
    if (woken_) return;
  }
  now_ = until;
}

void ScriptedLine::pause(platform::PortHandle, std::uint32_t ms) {
  record(Call::sleep).size = ms;
  // A wake that is already pending skips the wait, so the clock does not move.
  if (!woken_) wait_until(now_ + ms);
  if (woken_) {
    woken_ = false;
    return;
  }
  if (sleep_hook_) sleep_hook_(*this);
}

std::uint64_t ScriptedLine::tick_ms() {
  record(Call::tick);
  const std::uint64_t reading = now_;
  // The reading comes before the step: with a step of 5, ticks return 1000, 1005, 1010.
  now_ += tick_step_;
  return reading;
}

Bytes device_frame(std::uint8_t command, const Bytes& payload, std::uint8_t direction) {
  return protocol::encode_frame(protocol::make_frame(direction, command, payload));
}

Bytes ack(std::uint8_t status, std::uint8_t command) {
  return device_frame(command, {protocol::kAcknowledgement, status, 0x00});
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<Call::Kind> kinds_of(const std::vector<Call>& calls) {
  std::vector<Call::Kind> kinds;
  for (const Call& call : calls) kinds.push_back(call.kind);
  return kinds;
}

std::string hex(const Bytes& bytes) {
  std::string text;
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes are joined by single spaces, so {0x0A, 0xFF} gives "0A FF". digits holds a space, two
    // hex digits and the terminator.
    std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
    text += digits;
  }
  return text;
}

}  // namespace focus::testing
