#include "platform/network_line.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/network_name.h"
#include "platform/read_wait.h"
#include "platform/telnet_codec.h"
#include "socket_io.h"

namespace focus::platform {

namespace {

// A lookup on a helper thread, so that an open can give up on a name
// service that does not answer: the thread is abandoned and ends with the
// lookup, keeping its own share of the state. A thread that finished in
// time is joined, so none of the library's code runs after the open; an
// abandoned one keeps the library loaded, because it runs the library's
// code when its lookup returns, perhaps after the host unloaded it.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done_signal;
  bool done = false;
  ResolveOutcome outcome;
};

ResolveOutcome resolve_within(const Resolver& resolver, const std::string& host, std::uint32_t wait_ms) {
  auto lookup = std::make_shared<Lookup>();
  std::thread helper;
  try {
    helper = std::thread([lookup, resolver, host] {
      ResolveOutcome outcome;
      try {
        outcome = resolver(host);
      } catch (...) {
        outcome.status = ResolveOutcome::failed;
      }
      const std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->outcome = std::move(outcome);
      lookup->done = true;
      lookup->done_signal.notify_all();
    });
  } catch (...) {
    ResolveOutcome none;
    none.status = ResolveOutcome::failed;
    none.code = sockets::code_of(sockets::Failure::timed_out);
    return none;
  }
  std::unique_lock<std::mutex> lock(lookup->mutex);
  if (!lookup->done_signal.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return lookup->done; })) {
    lock.unlock();
    sockets::keep_library_loaded();
    helper.detach();
    ResolveOutcome late;
    late.status = ResolveOutcome::failed;
    late.code = sockets::code_of(sockets::Failure::timed_out);
    return late;
  }
  ResolveOutcome found = lookup->outcome;
  lock.unlock();
  helper.join();
  return found;
}

class NetworkLine final : public SerialPlatform {
 public:
  NetworkLine(NetworkName name, NetworkOptions options)
      : name_(std::move(name)), options_(std::move(options)) {}
  ~NetworkLine() override { shut(); }
  NetworkLine(const NetworkLine&) = delete;
  NetworkLine& operator=(const NetworkLine&) = delete;

  PortHandle open_port(const char*) override {
    int code = connect_and_negotiate();
    if (code == 0 && !open_wake(wake_)) code = errno != 0 ? errno : ENOMEM;
    if (code != 0) {
      shut();
      sockets::report(code);
      return kInvalidPort;
    }
    return kOpenPort;
  }

  // A network line has no line record: the server's port is set by the
  // negotiation (RFC 2217) or by the server's configuration (raw).
  bool get_line_settings(PortHandle, LineSettings& settings) override {
    settings.baud_rate = 115200;
    settings.byte_size = 8;
    settings.parity = kNoParity;
    settings.stop_bits = kOneStopBit;
    return true;
  }
  bool set_line_settings(PortHandle, const LineSettings&) override { return true; }

  bool get_timeouts(PortHandle, SerialTimeouts& timeouts) override {
    timeouts = timeouts_;
    return true;
  }
  bool set_timeouts(PortHandle, const SerialTimeouts& timeouts) override {
    timeouts_ = timeouts;
    return true;
  }

  // Drops what the socket holds now; telnet commands among it are still
  // taken whole, so the decoder stays in step.
  bool purge_received(PortHandle) override {
    if (gone_ != 0) return false;
    std::uint8_t scratch[512];
    for (;;) {
      std::uint32_t count = 0;
      const long got = receive(scratch, sizeof scratch, count);
      if (got < 0) return false;
      if (got == 0) return true;
    }
  }

  // ReadFile under the records the POSIX serial line emulates.
  bool read(PortHandle, std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count) override {
    count = 0;
    const ReadWait wait = read_wait(timeouts_);
    if (wait == ReadWait::not_emulated || gone_ != 0) return false;
    if (size == 0) return true;
    const std::uint64_t deadline =
        sockets::now_ms() + (wait == ReadWait::at_once ? 0 : timeouts_.read_total_constant);
    for (;;) {
      const long got = receive(buffer, size, count);
      if (got < 0) return false;
      if (count > 0) return true;
      // Nothing waiting (or only telnet commands): wait for more until the
      // deadline.
      if (got == 0) {
        const std::uint64_t now = sockets::now_ms();
        if (now >= deadline) return true;
        if (sockets::wait_readable_or_woken(socket_, static_cast<std::uint32_t>(deadline - now), wake_)) {
          return true;
        }
      }
    }
  }

  // WriteFile under the write part of the record: gives up after
  // multiplier x size + constant ms (never, when both are 0). The count is
  // of the caller's bytes, whole.
  bool write(PortHandle, const std::uint8_t* data, std::uint32_t size, std::uint32_t& written) override {
    written = 0;
    if (gone_ != 0) return false;
    telnet::Bytes escaped;
    const std::uint8_t* out = data;
    std::size_t out_size = size;
    if (name_.scheme == NetworkScheme::rfc2217) {
      telnet::append_escaped(escaped, data, size);
      out = escaped.data();
      out_size = escaped.size();
    }
    const std::uint64_t total_ms =
        std::uint64_t{timeouts_.write_total_multiplier} * size + timeouts_.write_total_constant;
    const std::uint64_t deadline = sockets::now_ms() + total_ms;
    std::size_t sent = 0;
    bool ok = true;
    while (sent < out_size) {
      int code = 0;
      const long put = sockets::send_some(socket_, out + sent, out_size - sent, code);
      if (put < 0) {
        gone_ = code;
        ok = false;
        break;
      }
      if (put > 0) {
        sent += static_cast<std::size_t>(put);
        continue;
      }
      std::uint32_t wait_ms = 1000;
      if (total_ms != 0) {
        const std::uint64_t now = sockets::now_ms();
        if (now >= deadline) break;
        wait_ms = static_cast<std::uint32_t>(std::min<std::uint64_t>(deadline - now, wait_ms));
      }
      sockets::wait_ready(socket_, true, wait_ms);
    }
    written = static_cast<std::uint32_t>(
        name_.scheme == NetworkScheme::rfc2217 ? telnet::data_bytes_sent(data, size, sent) : sent);
    return ok;
  }

  bool close_port(PortHandle) override {
    shut();
    return true;
  }

  void sleep_ms(std::uint32_t ms) override {
    if (gone_ != 0) {
      sockets::sleep_ms(ms);
    } else {
      sockets::sleep_watching(socket_, ms);
    }
  }
  std::uint64_t tick_ms() override { return sockets::now_ms(); }

  void wake(PortHandle) noexcept override { raise_wake(wake_); }
  void rearm(PortHandle) override { clear_wake(wake_); }
  void pause(PortHandle, std::uint32_t ms) override {
    sockets::sleep_watching_or_woken(gone_ != 0 ? sockets::kNoSocket : socket_, ms, wake_);
  }

  int line_error(PortHandle) const override { return gone_; }

 private:
  // Any value but kInvalidPort: the line is this object.
  static constexpr PortHandle kOpenPort = 1;

  // 0, or the code the open failed with.
  int connect_and_negotiate() {
    const std::uint64_t deadline = sockets::now_ms() + options_.open_bound_ms;
    if (!name_.valid) return sockets::code_of(sockets::Failure::invalid_name);
    int code = 0;
    if (!sockets::start(code)) return code;
    started_ = true;

    std::vector<std::string> addresses;
    if (sockets::is_numeric(name_.host)) {
      addresses.push_back(name_.host);
    } else {
      const Resolver& resolver = options_.resolver ? options_.resolver : Resolver(sockets::resolve);
      const ResolveOutcome found = resolve_within(resolver, name_.host, left_until(deadline));
      if (found.status == ResolveOutcome::unknown_host ||
          (found.status == ResolveOutcome::found && found.addresses.empty())) {
        return sockets::code_of(sockets::Failure::unknown_host);
      }
      if (found.status != ResolveOutcome::found) {
        return found.code != 0 ? found.code : sockets::code_of(sockets::Failure::unknown_host);
      }
      addresses = found.addresses;
    }
    // The first address that connects; else the most telling failure: a
    // refusal over any other.
    int failure = sockets::code_of(sockets::Failure::timed_out);
    for (const std::string& address : addresses) {
      if (sockets::now_ms() >= deadline) break;
      int attempt = 0;
      socket_ = sockets::connect_to(address, name_.port, deadline, attempt);
      if (socket_ != sockets::kNoSocket) break;
      if (failure != sockets::code_of(sockets::Failure::refused)) failure = attempt;
    }
    if (socket_ == sockets::kNoSocket) return failure;
    if (name_.scheme == NetworkScheme::rfc2217) return negotiate(deadline);
    return 0;
  }

  // Binary both ways and the COM port option first; the line settings once
  // the server takes the option. Each round waits for its answers at most
  // answer_wait_ms: a server that leaves a request unanswered (ser2net
  // serving a pseudo-terminal) still yields a line.
  int negotiate(std::uint64_t deadline) {
    if (!send_all(telnet::ComPortNegotiation::opening(), deadline)) return failure_of_send();
    if (!await_answers(deadline,
                       [&] { return negotiation_.com_port_accepted() || negotiation_.com_port_refused(); })) {
      return closed_code();
    }
    if (negotiation_.com_port_refused()) return sockets::code_of(sockets::Failure::protocol);
    if (!negotiation_.com_port_accepted()) return 0;
    if (!send_all(telnet::ComPortNegotiation::line_settings(), deadline)) return failure_of_send();
    if (!await_answers(deadline, [&] { return negotiation_.settings_answered(); })) return closed_code();
    return 0;
  }

  int closed_code() const { return gone_ != 0 ? gone_ : sockets::code_of(sockets::Failure::closed); }

  int failure_of_send() const { return gone_ != 0 ? gone_ : sockets::code_of(sockets::Failure::timed_out); }

  // Reads (dropping data) until `answered`, the answer wait or the open's
  // deadline; false when the server closed the line meanwhile.
  template <class Answered>
  bool await_answers(std::uint64_t deadline, Answered answered) {
    const std::uint64_t until = std::min(deadline, sockets::now_ms() + options_.answer_wait_ms);
    std::uint8_t scratch[256];
    while (!answered()) {
      std::uint32_t count = 0;
      const long got = receive(scratch, sizeof scratch, count);
      if (got < 0) return false;
      if (got == 0) {
        const std::uint64_t now = sockets::now_ms();
        if (now >= until) return true;
        sockets::wait_ready(socket_, false, static_cast<std::uint32_t>(until - now));
      }
    }
    return true;
  }

  bool send_all(const telnet::Bytes& bytes, std::uint64_t deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      int code = 0;
      const long put = sockets::send_some(socket_, bytes.data() + sent, bytes.size() - sent, code);
      if (put < 0) {
        gone_ = code;
        return false;
      }
      sent += static_cast<std::size_t>(put);
      if (put == 0) {
        const std::uint64_t now = sockets::now_ms();
        if (now >= deadline) return false;
        sockets::wait_ready(socket_, true, static_cast<std::uint32_t>(deadline - now));
      }
    }
    return true;
  }

  // One non-blocking receive of at most `size` raw bytes, their data in
  // `buffer` (`count`). > 0: bytes came (possibly only telnet commands);
  // 0: none waiting; < 0: the line is gone (gone_ set).
  long receive(std::uint8_t* buffer, std::uint32_t size, std::uint32_t& count) {
    count = 0;
    int code = 0;
    if (name_.scheme != NetworkScheme::rfc2217) {
      const long got = sockets::receive_some(socket_, buffer, size, code);
      if (got < 0) gone_ = code;
      if (got > 0) count = static_cast<std::uint32_t>(got);
      return got;
    }
    std::uint8_t raw[512];
    const long got = sockets::receive_some(socket_, raw, std::min<std::size_t>(size, sizeof raw), code);
    if (got < 0) gone_ = code;
    if (got <= 0) return got;
    events_.clear();
    count = static_cast<std::uint32_t>(decoder_.decode(raw, static_cast<std::size_t>(got), buffer, events_));
    telnet::Bytes reply;
    for (const telnet::Event& event : events_) negotiation_.on_event(event, reply);
    if (!reply.empty()) {
      // The answer to a server's request goes out at once; it is a few
      // bytes, which a connected socket always takes.
      int ignored = 0;
      sockets::send_some(socket_, reply.data(), reply.size(), ignored);
    }
    return got;
  }

  std::uint32_t left_until(std::uint64_t deadline) const {
    const std::uint64_t now = sockets::now_ms();
    return now >= deadline ? 0 : static_cast<std::uint32_t>(deadline - now);
  }

  void shut() {
    close_wake(wake_);
    if (socket_ != sockets::kNoSocket) {
      sockets::close(socket_);
      socket_ = sockets::kNoSocket;
    }
    if (started_) {
      sockets::stop();
      started_ = false;
    }
  }

  NetworkName name_;
  NetworkOptions options_;
  sockets::Socket socket_ = sockets::kNoSocket;
  // Ends the line's waits at once (wake()).
  sockets::Wake wake_;
  bool started_ = false;
  SerialTimeouts timeouts_{};
  int gone_ = 0;
  telnet::Decoder decoder_;
  telnet::ComPortNegotiation negotiation_;
  std::vector<telnet::Event> events_;
};

}  // namespace

std::unique_ptr<SerialPlatform> network_line_for(const char* name, NetworkOptions options) {
  NetworkName parsed = parse_network_name(name);
  if (parsed.scheme == NetworkScheme::none) return nullptr;
  return std::make_unique<NetworkLine>(std::move(parsed), std::move(options));
}

}  // namespace focus::platform
