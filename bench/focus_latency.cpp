// How long each exchange takes over a real pseudo-terminal, against a device
// in this process that answers after a chosen delay: the library in paced
// and in prompt mode, and a minimal hand-written host (write the request,
// block in read() until the reply is complete) as the baseline. Prints a
// table of medians and 99th percentiles with the ratios, the delivery of a
// 1000-results-per-second stream, and the CPU time of a 5 s wait.
//
//   focus_latency [--reps N] [--ack-delay MS] [--focus-ms MS] [--stream-s S]
#include <fcntl.h>
#include <sys/utsname.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "exchange/wait_policy.h"
#include "focus.h"
#include "platform/serial_platform.h"
#include "pty_device.h"
#include "scripted_line.h"

namespace {

using focus::protocol::Bytes;
namespace protocol = focus::protocol;
using focus::testing::device_frame;
using focus::testing::PtyDevice;
using Clock = std::chrono::steady_clock;

// Defaults that parse_args overrides option by option.
struct Settings {
  int reps = 40;
  int ack_delay_ms = 0;  // every reply but the completion comes this long after the request
  int focus_ms = 290;    // the completion of a single focus, after the request
  int stream_s = 10;     // length of the 1000-per-second stream
};

// What the device does; changed between phases, while it is idle.
struct DeviceBehaviour {
  // Atomic so that the script the device runs reads values main changes between phases; each is
  // read once per request.
  std::atomic<int> ack_delay_ms{0};
  std::atomic<int> focus_ms{290};
  // When true, a single focus gets only its acknowledgement, so the library's wait runs to its own
  // limit, as the CPU phase needs.
  std::atomic<bool> focus_silent{false};
  // How many results a continuous range sends after its acknowledgement; zero outside the stream
  // phase.
  std::atomic<int> stream_results{0};
};

// The value goes little-endian into payload bytes 3 and 4, for example 300 gives 0x2C, 0x01; only
// its low 16 bits survive.
Bytes result_frame(std::uint8_t command, std::uint8_t kind, int value) {
  return device_frame(command, {kind, 0x01, 0x00, static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)});
}

// Maps each decoded request to its replies, each a delay and the bytes to send then.
PtyDevice::Script device_script(DeviceBehaviour& behaviour) {
  return [&behaviour](const focus::protocol::Frame& request) {
    const int delay = behaviour.ack_delay_ms;
    const Bytes acknowledgement = device_frame(request.command, {protocol::kAcknowledgement, 0x01, 0x00});
    PtyDevice::Replies replies;
    switch (request.command) {
      case 0xA1:  // single focus: acknowledged, completed focus_ms after the request
        replies.push_back({delay, acknowledgement});
        if (!behaviour.focus_silent) {
          // Reply delays count from the previous reply, so the completion comes focus_ms - delay
          // after the acknowledgement: delay 10 and focus_ms 290 give 280, landing at 290 from the
          // request; max keeps it at zero when the delay is longer.
          replies.push_back({std::max(0, behaviour.focus_ms - delay),
                             device_frame(0xA1, {protocol::kFocusResult, 0x01, 0x00})});
        }
        break;
      case 0xA9:  // single range: the result with the acknowledgement
        replies.push_back({delay, focus::testing::concat(
                                      {acknowledgement, result_frame(0xA9, protocol::kRangeResult, 300)})});
        break;
      case 0xAA:  // continuous range: one result each millisecond
        replies.push_back({delay, acknowledgement});
        for (int i = 0; i < behaviour.stream_results; ++i)
          replies.push_back({1, result_frame(0xAA, protocol::kRangeResult, i)});
        break;
      case 0xF5:  // system information with the acknowledgement
        replies.push_back(
            {delay, focus::testing::concat({acknowledgement, device_frame(0xF5, Bytes(15, 0x11))})});
        break;
      default: replies.push_back({delay, acknowledgement}); break;
    }
    return replies;
  };
}

// ---- The hand-written host -------------------------------------------------

// Opens the line raw and blocking: read() returns as soon as a byte is there.
class HandWrittenHost {
 public:
  // When open fails fd_ stays negative and ok() reports it; the line attributes are applied
  // without checking their results.
  explicit HandWrittenHost(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) return;
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetspeed(&tio, B115200);
    // read() blocks until at least one byte is there and then returns what is buffered, with no
    // inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::tcsetattr(fd_, TCSANOW, &tio);
  }
  ~HandWrittenHost() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  // Writes the request, then reads until a device frame passes `done`.
  bool exchange(const Bytes& request, const std::function<bool(const focus::protocol::Frame&)>& done) {
    ::tcflush(fd_, TCIFLUSH);
    // Both the kernel's input and the held bytes are dropped, so a late reply from the previous
    // exchange cannot satisfy done.
    held_.clear();
    // A short write counts as failure.
    if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
    return read_until(done);
  }

  // Reads until a device frame passes `done`.
  bool read_until(const std::function<bool(const focus::protocol::Frame&)>& done) {
    for (;;) {
      // Bytes before a header are dropped one at a time until the buffer starts with one.
      while (held_.size() >= focus::protocol::kFrameOverhead) {
        if (held_[0] != focus::protocol::kHeader) {
          held_.erase(held_.begin());
          continue;
        }
        // Byte 2 is the frame's length field, so length plus the fixed overhead is the whole
        // frame's size.
        const std::size_t size = held_[2] + focus::protocol::kFrameOverhead;
        // Incomplete frame: read more before decoding.
        if (held_.size() < size) break;
        focus::protocol::Frame frame;
        const bool good = focus::protocol::decode_frame(held_.data(), size, frame);
        // On a bad decode only the header byte goes, so a false header in noise does not swallow
        // the real frames behind it.
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(good ? size : 1));
        // Frames in the host direction are skipped; device frames that fail done are consumed and
        // discarded.
        if (good && frame.direction != focus::protocol::kHostDirection && done(frame)) return true;
      }
      std::uint8_t chunk[512];
      const ssize_t got = ::read(fd_, chunk, sizeof chunk);
      // End of file or a read error ends the exchange as a failure.
      if (got <= 0) return false;
      held_.insert(held_.end(), chunk, chunk + got);
    }
  }

 private:
  int fd_ = -1;
  Bytes held_;
};

// A host frame for the command with a one-byte payload of 0x01.
Bytes request(std::uint8_t command) {
  focus::protocol::Frame frame;
  frame.header = focus::protocol::kHeader;
  frame.direction = focus::protocol::kHostDirection;
  frame.length = 1;
  frame.command = command;
  frame.payload = {0x01};
  return focus::protocol::encode_frame(frame);
}

// Needs at least three payload bytes with the kind first, as every reply this device builds has.
bool kind_is(const focus::protocol::Frame& frame, std::uint8_t kind) {
  return frame.payload.size() >= 3 && frame.payload[0] == kind;
}

// ---- Measuring -------------------------------------------------------------

struct Timings {
  std::vector<double> ms;
  int failures = 0;
  double median() const { return at(0.5); }
  double p99() const { return at(0.99); }
  // Nearest rank with rounding: 40 samples at q 0.99 give 38.61 + 0.5, truncated to 39, the
  // largest; an empty set gives 0.
  double at(double q) const {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
  }
};

template <class Exchange>
Timings measure(int reps, Exchange&& exchange) {
  Timings timings;
  for (int i = 0; i < reps; ++i) {
    const auto start = Clock::now();
    const bool ok = exchange();
    timings.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!ok) ++timings.failures;
    // Let the device settle, so that no exchange starts in another's tail.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return timings;
}

// One exchange as the library and as the hand-written host do it, each ending on the same device
// frame.
struct ExchangeKind {
  const char* name;
  std::string device;  // when the device answers
  int grid_ms;         // when the paced library reads it, from its pacing
  std::function<bool(DeviceConnection*)> library;
  Bytes baseline_request;
  std::function<bool(HandWrittenHost&)> baseline;
};

// The three measurements of one exchange kind, side by side for the table.
struct Row {
  const ExchangeKind* kind;
  Timings baseline, paced, prompt;
};

// The paced intervals of the calls measured.
constexpr int kAckMs = static_cast<int>(focus::exchange::kAckPacing.sleep_ms);
// Interval of one paced sleep for a system-information exchange, taken from the library's own
// pacing.
constexpr int kSysInfoMs = static_cast<int>(focus::exchange::kSysInfoPacing.sleep_ms);
constexpr int kSingleFocusMs = static_cast<int>(focus::exchange::single_focus_pacing(0).sleep_ms);

// The paced library's first read after a reply that comes `delay_ms` after
// the request, on a grid of `sleep_ms`.
int grid(int delay_ms, int sleep_ms) {
  // Integer division rounds down, then one more step: delay 0 on a 10 ms grid gives 10, delay 25
  // gives 30, and delay 20 also gives 30.
  return (delay_ms / sleep_ms + 1) * sleep_ms;
}

// CPU time of the calling thread only, so the device's own work is not counted.
double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  // Seconds and nanoseconds are folded into one millisecond value.
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string machine() {
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  for (std::string line; std::getline(info, line);) {
    if (line.rfind("model name", 0) == 0) {
      // Skips the colon and the space after it; the defaults stay when the files cannot be read.
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname names{};
  ::uname(&names);
  std::string load = "?";
  // The first field, the one-minute load average.
  std::ifstream("/proc/loadavg") >> load;
  return cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " CPUs, " + names.sysname + " " +
         names.release + ", load average " + load;
}

DeviceConnection* open_library(const std::string& path, std::uint32_t mode) {
  DeviceConnection* dev = focus_init(path.c_str());
  if (dev != nullptr) focus_set_wait_mode(dev, mode);
  return dev;
}

// Options come in pairs; a missing value, an unknown option or a value out of range returns 2, and
// since atoi gives 0 for non-numbers only --ack-delay can take it.
int parse_args(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return 2;
    const int value = std::atoi(argv[++i]);
    if (arg == "--reps" && value > 0) {
      settings.reps = value;
    } else if (arg == "--ack-delay" && value >= 0) {
      settings.ack_delay_ms = value;
    } else if (arg == "--focus-ms" && value > 0) {
      settings.focus_ms = value;
    } else if (arg == "--stream-s" && value > 0) {
      settings.stream_s = value;
    } else {
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (parse_args(argc, argv, settings) != 0) {
    std::fprintf(stderr, "usage: focus_latency [--reps N] [--ack-delay MS] [--focus-ms MS] [--stream-s S]\n");
    return 2;
  }
  DeviceBehaviour behaviour;
  // Set before the device serves, so the first request already sees them.
  behaviour.ack_delay_ms = settings.ack_delay_ms;
  behaviour.focus_ms = settings.focus_ms;
  PtyDevice device;
  device.serve(device_script(behaviour));
  const std::string& path = device.path();
  const int delay = settings.ack_delay_ms;
  const std::string after = delay == 0 ? "at once" : std::to_string(delay) + " ms";

  const std::vector<ExchangeKind> kinds = {
      {"simple command (laser_off)", "ack " + after, grid(delay, kAckMs),
       [](DeviceConnection* dev) { return focus_laser_off(dev) == FOCUS_OK; }, request(0xA7),
       [](HandWrittenHost& host) {
         return host.exchange(request(0xA7),
                              [](const auto& f) { return kind_is(f, protocol::kAcknowledgement); });
       }},
      {"single focus", "completion at " + std::to_string(settings.focus_ms) + " ms",
       grid(settings.focus_ms, kSingleFocusMs),
       [](DeviceConnection* dev) { return focus_single_focus(dev) == FOCUS_OK; }, request(0xA1),
       [](HandWrittenHost& host) {
         return host.exchange(request(0xA1),
                              [](const auto& f) { return kind_is(f, protocol::kFocusResult); });
       }},
      {"sys info", "reply " + after, grid(delay, kSysInfoMs),
       [](DeviceConnection* dev) {
         SysInfo info{};
         return focus_read_sys_info(dev, &info) == FOCUS_OK;
       },
       request(0xF5),
       [](HandWrittenHost& host) {
         // The acknowledgement has only three payload bytes, so this ends on the information
         // frame.
         return host.exchange(request(0xF5), [](const auto& f) { return f.payload.size() >= 15; });
       }},
      {"single range + query", "ack and result " + after, grid(delay, kAckMs),
       [](DeviceConnection* dev) {
         QueryResult result{};
         // The query must return the range result the device sent with the acknowledgement.
         return focus_single_range(dev) == FOCUS_OK && focus_query_result(dev, &result) == FOCUS_OK &&
                result.kind == protocol::kRangeResult;
       },
       request(0xA9),
       [](HandWrittenHost& host) {
         return host.exchange(request(0xA9),
                              [](const auto& f) { return kind_is(f, protocol::kRangeResult); });
       }},
  };

  std::printf("focus_latency: %d exchanges of each kind over %s\nmachine: %s\n\n", settings.reps,
              path.c_str(), machine().c_str());
  std::fflush(stdout);

  // What one paced sleep of single focus's interval takes here beyond it:
  // the paced waits add it once per sleep.
  const auto sleeps_start = Clock::now();
  // Twenty-five sleeps of the single-focus interval, averaged to one sleep's excess.
  for (int i = 0; i < 25; ++i) focus::platform::system_platform().sleep_ms(kSingleFocusMs);
  // For example 25 sleeps of S ms taking 25 * S + 5 ms give 0.2 ms.
  const double oversleep_ms =
      (std::chrono::duration<double, std::milli>(Clock::now() - sleeps_start).count() - 25 * kSingleFocusMs) /
      25;

  std::vector<Row> rows;
  for (const ExchangeKind& kind : kinds) {
    Row row{&kind, {}, {}, {}};
    {
      // The block closes the host's descriptor before the library opens the same path.
      HandWrittenHost host(path);
      if (!host.ok()) {
        std::fprintf(stderr, "focus_latency: cannot open %s\n", path.c_str());
        return 1;
      }
      // Each of the three ways runs the same number of exchanges against the same device
      // behaviour.
      row.baseline = measure(settings.reps, [&] { return kind.baseline(host); });
    }
    for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
      DeviceConnection* dev = open_library(path, mode);
      if (dev == nullptr) {
        std::fprintf(stderr, "focus_latency: focus_init(%s) failed\n", path.c_str());
        return 1;
      }
      (mode == FOCUS_WAIT_PACED ? row.paced : row.prompt) =
          measure(settings.reps, [&] { return kind.library(dev); });
      focus_close(dev);
    }
    std::fprintf(stderr, "  measured: %s\n", kind.name);
    rows.push_back(row);
  }

  // A stream of 1000 results a second, taken with focus_query_result in a
  // loop (the hand-written host reads frames as they come).
  const int stream_results = settings.stream_s * 1000;
  // From here each continuous range is followed by this many results, one a millisecond.
  behaviour.stream_results = stream_results;
  struct StreamRun {
    int taken = 0;
    bool in_order = true;
    double seconds = 0;
  };
  // start sends the request; take_one is polled until all results are taken or stream_s + 1.5 s
  // have passed, a failed take just polling again; values are compared with taken's low 16 bits
  // because each frame carries only 16 bits.
  const auto run_stream = [&](const std::function<bool(int&)>& take_one, const std::function<bool()>& start) {
    StreamRun run;
    const auto begin = Clock::now();
    const auto give_up = begin + std::chrono::seconds(settings.stream_s) + std::chrono::milliseconds(1500);
    // A failed start returns zero taken and zero seconds without waiting for the device.
    if (!start()) return run;
    while (run.taken < stream_results && Clock::now() < give_up) {
      int value = -1;
      if (!take_one(value)) continue;
      if (value != (run.taken & 0xFFFF)) run.in_order = false;
      ++run.taken;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // Let the device finish its stream before the next phase.
    std::this_thread::sleep_until(begin + std::chrono::seconds(settings.stream_s) +
                                  std::chrono::milliseconds(200));
    return run;
  };
  // Index 0 is the hand-written host, 1 paced, 2 prompt.
  StreamRun stream_runs[3];
  {
    HandWrittenHost host(path);
    stream_runs[0] = run_stream(
        [&](int& value) {
          return host.read_until([&](const auto& f) {
            if (!kind_is(f, protocol::kRangeResult) || f.payload.size() < 5) return false;
            // Little-endian, the inverse of result_frame.
            value = f.payload[3] | (f.payload[4] << 8);
            return true;
          });
        },
        [&] {
          return host.exchange(request(0xAA),
                               [](const auto& f) { return kind_is(f, protocol::kAcknowledgement); });
        });
  }
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    DeviceConnection* dev = open_library(path, mode);
    if (dev == nullptr) return 1;
    stream_runs[mode == FOCUS_WAIT_PACED ? 1 : 2] = run_stream(
        [&](int& value) {
          QueryResult result{};
          if (focus_query_result(dev, &result) != FOCUS_OK || result.kind != protocol::kRangeResult)
            return false;
          value = result.value;
          return true;
        },
        [&] { return focus_continuous_range(dev) == FOCUS_OK; });
    focus_laser_off(dev);  // any command ends the stream
    focus_close(dev);
  }
  // Back to zero so no later request is followed by a stream.
  behaviour.stream_results = 0;
  std::fprintf(stderr, "  measured: stream\n");

  // The CPU time of the calling thread during a focus_single_focus() wait
  // that no completion ends.
  behaviour.focus_silent = true;
  // Indexed by the mode constants themselves, so this relies on them being 0 and 1.
  double cpu_ms[2] = {0, 0};
  for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
    DeviceConnection* dev = open_library(path, mode);
    if (dev == nullptr) return 1;
    const double before = thread_cpu_ms();
    // With the completion held back, the call can only end at its limit, so FOCUS_ERR_TIMEOUT is
    // the expected status.
    const std::int32_t status = focus_single_focus(dev);
    cpu_ms[mode] = thread_cpu_ms() - before;
    if (status != FOCUS_ERR_TIMEOUT)
      std::fprintf(stderr, "focus_latency: the silent focus gave %d\n", status);
    focus_close(dev);
  }
  std::fprintf(stderr, "  measured: CPU\n\n");

  std::printf(
      "| exchange | device | hand-written host median / p99 | paced median / p99 | paced grid | paced "
      "overhead | prompt median / p99 | prompt / hand-written | paced / prompt |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  int failures = 0;
  for (const Row& row : rows) {
    // Every failure of the three ways counts towards the exit status.
    failures += row.baseline.failures + row.paced.failures + row.prompt.failures;
    std::printf(
        "| %s | %s | %.2f / %.2f ms | %.2f / %.2f ms | %d ms | %+.2f ms | %.2f / %.2f ms | %.2f x | %.0f x "
        "|\n",
        row.kind->name, row.kind->device.c_str(), row.baseline.median(), row.baseline.p99(),
        row.paced.median(), row.paced.p99(), row.kind->grid_ms, row.paced.median() - row.kind->grid_ms,
        row.prompt.median(), row.prompt.p99(), row.prompt.median() / row.baseline.median(),
        row.paced.median() / row.prompt.median());
  }
  std::printf("\n| stream of %d results at 1000/s | taken | in order | seconds |\n|---|---|---|---|\n",
              stream_results);
  const char* stream_names[3] = {"hand-written host", "paced, focus_query_result in a loop",
                                 "prompt, focus_query_result in a loop"};
  for (int i = 0; i < 3; ++i) {
    // The share is of all results the device was asked to send.
    std::printf("| %s | %d (%.1f %%) | %s | %.2f |\n", stream_names[i], stream_runs[i].taken,
                100.0 * stream_runs[i].taken / stream_results, stream_runs[i].in_order ? "yes" : "NO",
                stream_runs[i].seconds);
  }
  // The library's default single-focus limit, in whole seconds.
  std::printf("\n| CPU of the calling thread in a %u s single-focus wait | paced | prompt |\n|---|---|---|\n",
              focus::exchange::kDefaultSingleFocusLimitMs / 1000);
  std::printf("| ms | %.1f | %.1f |\n", cpu_ms[FOCUS_WAIT_PACED], cpu_ms[FOCUS_WAIT_PROMPT]);
  std::printf(
      "\nA paced sleep of %d ms took %.2f ms longer on average here (the scheduler's wake-up); a paced "
      "wait adds that once per sleep.\n",
      kSingleFocusMs, oversleep_ms);
  if (failures != 0) std::printf("\n%d exchanges failed\n", failures);
  // Exit status 1 when any timed exchange failed.
  return failures == 0 ? 0 : 1;
}
