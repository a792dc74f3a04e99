#include "serial_port_line.h"

#include "serve_clock.h"

namespace focus::sim {

namespace {

// The longest a read waits before the loop looks at the clock and at a
// stop request again.
constexpr std::uint32_t kLookEveryMs = 50;
// The longest one write may wait for the line to take bytes; what it did
// not take waits in the transmit buffer. Not a per-byte time: a write must
// never hold the loop off a stop request for long, however much is waiting
// (on a line that a host stopped reading, every write waits this long, and
// frames written one by one, each with its own wait, fell ever further
// behind the clock, so the loop never came back to look at a stop request).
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
  timeouts.write_total_multiplier = 0;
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

void SerialPortLine::send_waiting() {
  while (!transmit_.empty() && !stop_) {
    std::uint32_t written = 0;
    platform_.write(port_, transmit_.data(), static_cast<std::uint32_t>(transmit_.size()), written);
    if (written == 0) return;  // the line is full: the host is not reading
    transmit_.consume(written);
  }
}

void SerialPortLine::serve(Simulator& sim) {
  const ServeClock clock;
  DropReporter drops(transmit_);
  std::uint8_t buffer[4096];
  while (!stop_) {
    for (const protocol::Bytes& bytes : sim.take_due(clock.now_ms())) transmit_.queue(bytes);
    send_waiting();
    drops.report(sim, clock.now_ms(), false);
    if (stop_) break;
    wait_for_bytes(static_cast<std::uint32_t>(clock.wait_ms(sim, kLookEveryMs)));
    std::uint32_t got = 0;
    if (!platform_.read(port_, buffer, sizeof buffer, got)) {
      platform_.sleep_ms(kFailedReadPauseMs);
      continue;
    }
    if (got > 0) sim.receive(buffer, got, clock.now_ms());
  }
  drops.report(sim, clock.now_ms(), true);
}

}  // namespace focus::sim
