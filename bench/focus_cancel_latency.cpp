// How long a call takes to return once another thread has called
// focus_cancel(): an unlimited single focus that the device (focus-sim,
// completing it only after ten minutes) keeps waiting, on a pseudo-terminal
// and on TCP (focus-sim --listen), in both wait modes. The clock runs from
// just before focus_cancel() to the moment the waiting thread is back from
// the call. With --busy N, N processes spin on the CPU meanwhile, as a
// loaded host would. Prints the median, the 99th percentile and the worst
// per line and mode; the goal is a median of at most 20 ms and a 99th
// percentile of at most 50 ms with two busy processes.
//
//   focus_cancel_latency [--reps N] [--busy N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "focus.h"

namespace {

using Clock = std::chrono::steady_clock;
using focus::testing::Child;
using namespace std::chrono_literals;

// The request is written: the call waits for the device from now on.
struct Written {
  std::mutex lock;
  std::condition_variable told;
  bool written = false;
};

void on_trace(void* user, std::uint32_t event, const std::uint8_t*, std::uint32_t, std::uint64_t) {
  auto* w = static_cast<Written*>(user);
  if (event != FOCUS_TRACE_WRITE) return;
  std::lock_guard<std::mutex> hold(w->lock);
  w->written = true;
  w->told.notify_all();
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Cancels `reps` waiting single focuses; the latency of each in ms, or
// nullopt when the line did not open.
std::optional<std::vector<double>> measure(const std::string& port, std::uint32_t mode, int reps) {
  DeviceConnection* dev = focus_init(port.c_str());
  if (dev == nullptr) return std::nullopt;
  focus_set_wait_mode(dev, mode);
  std::vector<double> latencies;
  for (int i = 0; i < reps; ++i) {
    Written written;
    focus_set_trace(dev, on_trace, &written);
    std::atomic<std::int64_t> returned_at{0};
    std::int32_t status = FOCUS_OK;
    std::thread call([&] {
      status = focus_single_focus_timeout(dev, 0);
      returned_at = Clock::now().time_since_epoch().count();
    });
    {
      std::unique_lock<std::mutex> hold(written.lock);
      written.told.wait(hold, [&] { return written.written; });
    }
    // Into the wait, at a different point of the paced schedule each time.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + 3700 * (i % 11)));
    const Clock::time_point cancelled = Clock::now();
    focus_cancel(dev);
    call.join();
    focus_set_trace(dev, nullptr, nullptr);
    if (status != FOCUS_ERR_CANCELLED) {
      std::fprintf(stderr, "focus_cancel_latency: the call returned %s\n", focus_status_name(status));
      continue;
    }
    const Clock::time_point back{Clock::duration(returned_at.load())};
    latencies.push_back(std::chrono::duration<double, std::milli>(back - cancelled).count());
  }
  focus_close(dev);
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 200;
  int busy = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--reps") == 0) reps = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--busy") == 0) busy = std::max(0, std::atoi(argv[i + 1]));
  }
  std::vector<pid_t> spinners;
  for (int i = 0; i < busy; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      volatile unsigned long spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) spinners.push_back(pid);
  }

  struct Line {
    const char* name;
    std::vector<std::string> options;
  };
  const Line lines[] = {{"pty", {}}, {"tcp", {"--listen", "0"}}};
  std::printf("cancel latency, %d cancels each, %d busy processes (ms from focus_cancel to the return)\n",
              reps, busy);
  std::printf("%-4s %-7s %8s %8s %8s\n", "line", "mode", "median", "p99", "worst");
  for (const Line& line : lines) {
    for (const std::uint32_t mode : {FOCUS_WAIT_PACED, FOCUS_WAIT_PROMPT}) {
      std::vector<std::string> args = line.options;
      args.insert(args.end(), {"--focus-ms", "600000"});
      Child sim(FOCUS_SIM_PROGRAM, args);
      const std::optional<std::string> port = sim.read_line(20s);
      const std::optional<std::vector<double>> latencies =
          port ? measure(*port, mode, reps) : std::optional<std::vector<double>>{};
      const char* mode_name = mode == FOCUS_WAIT_PROMPT ? "prompt" : "paced";
      if (!latencies || latencies->empty()) {
        std::printf("%-4s %-7s (the line did not open)\n", line.name, mode_name);
        continue;
      }
      std::printf("%-4s %-7s %8.3f %8.3f %8.3f\n", line.name, mode_name, percentile(*latencies, 0.5),
                  percentile(*latencies, 0.99), *std::max_element(latencies->begin(), latencies->end()));
      std::fflush(stdout);
    }
  }
  for (const pid_t pid : spinners) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  return 0;
}
