// A serial line for tests: a virtual clock (sleep advances it, the tick
// reads it, a read under {MAXDWORD, MAXDWORD, T} waits on it for the first
// byte up to T), device bytes that become readable at given times or in
// answer to a host write, and a record of every platform call in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial_platform.h"
#include "protocol/command_codes.h"
#include "protocol/frame.h"

namespace focus::testing {

using platform::SerialTimeouts;
using protocol::Bytes;

struct Call {
  enum Kind { open, get_line, set_line, get_timeouts, set_timeouts, purge, read, write, close, sleep, tick };
  Kind kind;
  std::uint64_t at;           // virtual time of the call
  Bytes bytes;                // write: the bytes written; read: the bytes returned
  std::uint32_t size = 0;     // read: the most asked for; sleep: the ms
  SerialTimeouts timeouts{};  // set_timeouts: the record set; get_timeouts: the record returned; read: the
                              // record in force
  std::uint64_t returned_at = 0;  // a read that may wait: virtual time of its return
};

class ScriptedLine final : public platform::SerialPlatform {
 public:
  static constexpr platform::PortHandle kPort = 0x4242;

  // --- the device's side ---
  // `bytes` become readable at virtual time `at`.
  void arrive_at(std::uint64_t at, const Bytes& bytes);
  void arrive_in(std::uint64_t delay, const Bytes& bytes) { arrive_at(now_ + delay, bytes); }
  // Called after every host write with the bytes written, e.g. to
  // acknowledge each request 10 ms later.
  using Reaction = std::function<void(ScriptedLine&, const Bytes& written)>;
  void on_write(Reaction reaction) { reaction_ = std::move(reaction); }
  // Called after every sleep, e.g. to move the clock on by a long stall.
  void on_sleep(std::function<void(ScriptedLine&)> hook) { sleep_hook_ = std::move(hook); }
  // Called at the start of every read.
  void on_read(std::function<void(ScriptedLine&)> hook) { read_hook_ = std::move(hook); }
  // Runs `action` once, when a read's wait or a pause reaches virtual time
  // `at` (e.g. another thread's focus_cancel at that moment).
  void act_at(std::uint64_t at, std::function<void()> action) {
    action_at_ = at;
    action_ = std::move(action);
  }
  // The driver holds at most this many received bytes; what arrives while
  // it is full is lost, as on a UART whose receive buffer overflows.
  void limit_driver_buffer(std::size_t bytes) { driver_capacity_ = bytes; }
  // Device bytes lost to a full driver buffer so far.
  std::size_t lost_bytes() const { return lost_bytes_; }

  // --- faults ---
  void fail_open(int error) { open_error_ = error; }
  // The port opens but its line settings cannot be read (no serial line).
  void fail_get_line(int error) { get_line_error_ = error; }
  // Each write transfers at most this many bytes.
  void limit_writes(std::uint32_t max_bytes) { write_limit_ = max_bytes; }
  void fail_reads(bool fail) { reads_fail_ = fail; }
  // Reads fail without waiting, as some drivers fail them on an adapter
  // that was pulled out.
  void fail_reads_at_once(bool fail) { reads_fail_at_once_ = fail; }
  // Reads succeed at once with no bytes, whatever their timeouts, as
  // ReadFile does under Wine on a line that hung up.
  void empty_reads_at_once(bool empty) { reads_empty_at_once_ = empty; }
  void fail_get_timeouts(bool fail) { get_timeouts_fails_ = fail; }
  // The line goes at virtual time `at`, as a network line whose peer closed
  // it: from then on line_error() reports `code`, reads fail at once (a
  // read waiting for its first byte returns then) and writes take nothing.
  void end_line_at(std::uint64_t at, int code) {
    end_at_ = at;
    end_code_ = code;
  }
  // Each tick reading moves the clock on by this much afterwards.
  void tick_step(std::uint64_t ms) { tick_step_ = ms; }
  // Plays a backend that hands its driver other records than the library's
  // (driver_timeouts()); the line itself still records and honours the
  // library's records.
  using Spelling = std::function<SerialTimeouts(const SerialTimeouts&)>;
  void spell_timeouts_with(Spelling spelling) { spelling_ = std::move(spelling); }

  // --- what happened ---
  std::uint64_t now() const { return now_; }
  void advance(std::uint64_t ms) { now_ += ms; }
  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> calls_of(Call::Kind kind) const;
  std::size_t count_of(Call::Kind kind) const { return calls_of(kind).size(); }
  // Every byte the host wrote, in order.
  Bytes written() const;
  const SerialTimeouts& timeouts() const { return timeouts_; }
  void set_current_timeouts(const SerialTimeouts& timeouts) { timeouts_ = timeouts; }
  const platform::LineSettings& line() const { return line_; }
  void set_line(const platform::LineSettings& line) { line_ = line; }
  const std::string& opened_name() const { return opened_name_; }
  bool closed() const { return closed_; }
  // Device bytes scheduled and not yet read or purged.
  std::size_t pending_bytes() const;

  // --- the platform ---
  platform::PortHandle open_port(const char* name) override;
  bool get_line_settings(platform::PortHandle port, platform::LineSettings& settings) override;
  bool set_line_settings(platform::PortHandle port, const platform::LineSettings& settings) override;
  bool get_timeouts(platform::PortHandle port, SerialTimeouts& timeouts) override;
  bool set_timeouts(platform::PortHandle port, const SerialTimeouts& timeouts) override;
  SerialTimeouts driver_timeouts(const SerialTimeouts& requested) const override {
    return spelling_ ? spelling_(requested) : requested;
  }
  bool purge_received(platform::PortHandle port) override;
  bool read(platform::PortHandle port, std::uint8_t* buffer, std::uint32_t size,
            std::uint32_t& count) override;
  bool write(platform::PortHandle port, const std::uint8_t* data, std::uint32_t size,
             std::uint32_t& written) override;
  bool close_port(platform::PortHandle port) override;
  int line_error(platform::PortHandle) const override { return gone() ? end_code_ : 0; }
  void sleep_ms(std::uint32_t ms) override;
  // A wake ends the read's wait or the pause in progress at the virtual
  // moment it came, or else the next one; rearm() forgets it. Pauses are
  // recorded as sleeps of the time asked.
  void wake(platform::PortHandle) noexcept override {
    woken_ = true;
    ++wakes_;
  }
  void rearm(platform::PortHandle) override { woken_ = false; }
  void pause(platform::PortHandle port, std::uint32_t ms) override;
  // wake() calls so far.
  int wakes() const { return wakes_; }
  std::uint64_t tick_ms() override;

 private:
  struct Arrival {
    std::uint64_t at;
    Bytes bytes;
  };
  Call& record(Call::Kind kind);

  std::uint64_t now_ = 1000;
  std::deque<Arrival> arrivals_;  // in order of time, then of scheduling
  std::vector<Call> calls_;
  Reaction reaction_;
  std::function<void(ScriptedLine&)> sleep_hook_;
  std::function<void(ScriptedLine&)> read_hook_;
  std::uint64_t action_at_ = 0;
  std::function<void()> action_;
  bool woken_ = false;
  int wakes_ = 0;
  // Moves the clock to `until`, or to the action's moment when it comes
  // first and runs it there.
  void wait_until(std::uint64_t until);
  Spelling spelling_;
  std::size_t driver_capacity_ = SIZE_MAX;
  std::size_t lost_bytes_ = 0;
  void drop_overflow();
  SerialTimeouts timeouts_{};
  platform::LineSettings line_{};
  std::string opened_name_;
  int open_error_ = 0;
  int get_line_error_ = 0;
  std::uint32_t write_limit_ = 0xFFFFFFFFu;
  bool reads_fail_ = false;
  bool reads_fail_at_once_ = false;
  bool reads_empty_at_once_ = false;
  bool get_timeouts_fails_ = false;
  bool closed_ = false;
  std::uint64_t tick_step_ = 0;
  std::uint64_t end_at_ = 0;
  int end_code_ = 0;
  bool gone() const { return end_code_ != 0 && now_ >= end_at_; }
};

// A frame in the device's direction (0x02 unless given), CRC included.
Bytes device_frame(std::uint8_t command, const Bytes& payload,
                   std::uint8_t direction = protocol::kDeviceDirection);
// An acknowledgement with `status` and code 0.
Bytes ack(std::uint8_t status = 1, std::uint8_t command = 0xA7);
Bytes concat(std::initializer_list<Bytes> parts);
// The kind of each call, in order.
std::vector<Call::Kind> kinds_of(const std::vector<Call>& calls);
std::string hex(const Bytes& bytes);

}  // namespace focus::testing
