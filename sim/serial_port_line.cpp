#include "serial_port_line.h"

#include <algorithm>
#include <chrono>

namespace focus::sim {

namespace {

// The longest a read waits before the loop looks at the clock and at a
// stop request again.
constexpr std::uint32_t kLookEveryMs = 50;
// How long a write may wait for the line beyond its bytes' own time before
// the rest is dropped, as a line with nobody reading loses them.
constexpr std::uint32_t kWriteWaitMs = 50;
// After a failed read (a port that went away), the pause before the next
// try, so that the loop does not spin.
constexpr std::uint32_t kFailedReadPauseMs = 10;

// A read that returns at once with what has arrived; with a wait, one that
// returns with the first bytes or after `wait_ms` with none.
platform::SerialTimeouts timeouts_for(std::uint32_t wait_ms) {
  platform::SerialTimeouts timeouts;
  timeouts.read_interval = platform::kMaxDword;
  timeouts.read_total_multiplier = wait_ms == 0 ? 0 : platform::kMaxDword;
  timeouts.read_total_constant = wait_ms;
  timeouts.write_total_multiplier = 1;
  timeouts.write_total_constant = kWriteWaitMs;
  return timeouts;
}

}  // namespace

std::unique_ptr<SerialPortLine> SerialPortLine::open(platform::SerialPlatform& platform,
                                                     const std::string& path, const std::string& name,
                                                     const SystemReason& reason, std::string& error) {
  const platform::PortHandle port = platform.open_port(path.c_str());
  if (port == platform::kInvalidPort) {
    error = name + ": " + reason();
    return nullptr;
  }
  platform::LineSettings found;
  platform::SerialTimeouts found_timeouts;
  if (!platform.get_line_settings(port, found) || !platform.get_timeouts(port, found_timeouts)) {
    error = name + ": not a serial line (" + reason() + ")";
    platform.close_port(port);
    return nullptr;
  }
  platform::LineSettings served = found;
  served.baud_rate = 115200;
  served.byte_size = 8;
  served.parity = platform::kNoParity;
  served.stop_bits = platform::kOneStopBit;
  if (!platform.set_line_settings(port, served) || !platform.set_timeouts(port, timeouts_for(0))) {
    error = name + ": cannot set 115200 8N1 (" + reason() + ")";
    platform.set_line_settings(port, found);
    platform.close_port(port);
    return nullptr;
  }
  return std::unique_ptr<SerialPortLine>(new SerialPortLine(platform, port, name, found, found_timeouts));
}

SerialPortLine::SerialPortLine(platform::SerialPlatform& platform, platform::PortHandle port,
                               std::string name, const platform::LineSettings& found,
                               const platform::SerialTimeouts& found_timeouts)
    : platform_(platform),
      port_(port),
      name_(std::move(name)),
      found_(found),
      found_timeouts_(found_timeouts) {}

SerialPortLine::~SerialPortLine() {
  platform_.set_line_settings(port_, found_);
  platform_.set_timeouts(port_, found_timeouts_);
  platform_.close_port(port_);
}

void SerialPortLine::wait_for_bytes(std::uint32_t wait_ms) {
  if (wait_ms == read_wait_ms_) return;
  if (platform_.set_timeouts(port_, timeouts_for(wait_ms))) read_wait_ms_ = wait_ms;
}

void SerialPortLine::write_all(const protocol::Bytes& bytes) {
  std::uint32_t written = 0;
  platform_.write(port_, bytes.data(), static_cast<std::uint32_t>(bytes.size()), written);
}

void SerialPortLine::serve(Simulator& sim) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto now_ms = [start] {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  };
  std::uint8_t buffer[4096];
  while (!stop_) {
    for (const protocol::Bytes& bytes : sim.take_due(now_ms())) write_all(bytes);

    std::uint64_t wait_ms = kLookEveryMs;
    if (const std::optional<std::uint64_t> next = sim.next_due()) {
      const std::uint64_t now = now_ms();
      wait_ms = *next <= now ? 0 : std::min<std::uint64_t>(*next - now, kLookEveryMs);
    }
    wait_for_bytes(static_cast<std::uint32_t>(wait_ms));
    std::uint32_t got = 0;
    if (!platform_.read(port_, buffer, sizeof buffer, got)) {
      platform_.sleep_ms(kFailedReadPauseMs);
      continue;
    }
    if (got > 0) sim.receive(buffer, got, now_ms());
  }
}

}  // namespace focus::sim
